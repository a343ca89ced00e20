/*
 * Drives whole dry runs of RunSync against a scripted directory client, then checks the two
 * helpers behind the preview, Fnv1a64 and ShowValue, on their own. A preview case first gets the
 * common objects, then its own changes, and only then are the destination's values saved, so that
 * the run can be shown to leave them as they were. The expected output is compared as one whole
 * text, which fixes the wording and the order of lines. A run with default options on the same
 * objects shows that they do give RunSync something to change.
 */
#include "sync/dry_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sync/run_sync.h"
#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::sync {
namespace {

using fakes::FakePlatform;

// AddObjects and the cases must store titles under this same id. With another one ScriptedForms
// would answer kOther, and the previews would no longer match the quoted text expected here.
constexpr std::uint32_t kStringSyntax = 3;

// The scripted client holds every value as a NUL-terminated string, whatever its syntax:
// its string syntax is text, and a stream value stands for the object's stream.
ValueForm ScriptedForms(std::uint32_t syntaxId) {
  if (syntaxId == kStringSyntax) return ValueForm::kText;
  if (syntaxId == directory::kSyntaxStream) return ValueForm::kStream;
  return ValueForm::kOther;
}

const RunOptions kDryRun{true, ScriptedForms};

// The names are copied without a length check, so each must fit its field together with the
// terminating NUL.
SyncRequest Request(const char* source, const char* destination, const char* attribute) {
  SyncRequest request;
  std::strcpy(request.sourceName, source);
  std::strcpy(request.destinationName, destination);
  std::strcpy(request.attributeName, attribute);
  return request;
}

// Returns a view, not a copy: the text must outlive the span. A literal's closing NUL is not
// counted, so "a" gives one byte; a block that holds NULs has to come in as a std::string of
// explicit length.
std::span<const std::byte> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// One preview run. The arrange step changes the objects AddObjects made, output is everything the
// run may print, and status is what RunSync must return.
struct DryRunCase {
  const char* label;
  std::function<void(FakePlatform&)> arrange;
  const char* source;
  const char* destination;
  const char* attribute;  // as typed
  std::string output;
  int status;
};

// GoogleTest finds this overload by argument-dependent lookup and so names a failing case by its
// label instead of dumping the struct.
void PrintTo(const DryRunCase& c, std::ostream* out) { *out << c.label; }

class DryRunTest : public ::testing::TestWithParam<DryRunCase> {};

// Tamsk's title is to be copied to Velder; both are users and hold a login script.
void AddObjects(FakePlatform& fake) {
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.O=Org");
  fake.client.AddObject("Velder", "User", "CN=Velder.O=Org");
  fake.client.AddObject("Board", "Group", "CN=Board.O=Org");
  // A second name with Tamsk's distinguished name, so that a run from Tamsk to Alias meets one
  // object under two names.
  fake.client.AddObject("Alias", "User", "CN=Tamsk.O=Org");
  fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {"Clerk", "Scribe"});
  // "Scribe" is held by both objects, "Old" only here and "Clerk" only by Tamsk, so one run yields
  // a kept, a lost and a gained value.
  fake.client.SetAttribute("Velder", "Title", kStringSyntax, {"Old", "Scribe"});
  // The attribute value is only an empty entry; the content that the preview measures is set apart
  // from it with SetStream.
  fake.client.SetAttribute("Tamsk", "Login Script", directory::kSyntaxStream, {""});
  fake.client.SetStream("Tamsk", "Login Script", "Text line 1\r\n");
  fake.client.SetAttribute("Velder", "Login Script", directory::kSyntaxStream, {""});
  fake.client.SetStream("Velder", "Login Script", "old");
}

TEST_P(DryRunTest, PrintsThePreviewAndChangesNothing) {
  const DryRunCase& c = GetParam();
  FakePlatform fake;
  AddObjects(fake);
  // Must come after AddObjects, whose values it overrides, and before the two snapshots, or the
  // case's own setup would look like a change made by the run.
  c.arrange(fake);
  const std::vector<std::string> titleBefore = fake.client.Values(c.destination, "Title");
  const std::optional<std::string> streamBefore = fake.client.Stream(c.destination, "Login Script");
  SyncRequest request = Request(c.source, c.destination, c.attribute);

  EXPECT_EQ(RunSync(fake.platform, request, kDryRun), c.status);

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(fake.client.CallCount("NWDSModifyObject"), 0);
  // An open in any mode but reading fails the test even if the content ends up the same. The
  // call's text is added to the message to show which open it was.
  for (const fakes::Call& open : fake.client.CallsNamed("NWDSOpenStream")) {
    EXPECT_EQ(open.args.at(3), std::to_string(directory::kStreamModeRead)) << open.Text();
  }
  EXPECT_EQ(fake.client.Values(c.destination, "Title"), titleBefore);
  EXPECT_EQ(fake.client.Stream(c.destination, "Login Script"), streamBefore);
  // Checked for failing cases too, so the early exits must also give back their buffers and the
  // context.
  EXPECT_EQ(fake.client.HeldBuffers(), std::vector<directory::BufferHandle>{});
  EXPECT_EQ(fake.client.OpenContexts(), std::vector<directory::ContextHandle>{});
  EXPECT_FALSE(fake.output.WrittenAfterLastFlush());
}

// Lost and kept values come before gained ones, and the closing line follows them. A typed "title"
// is shown as "Title", the directory's spelling. Cases with status 1 expect the error line alone,
// so no preview line may be out before a later step can still fail. The read faults also fix the
// order: failing the first NWDSRead blames Tamsk, failing the second blames Velder.
INSTANTIATE_TEST_SUITE_P(
    Cases, DryRunTest,
    ::testing::Values(
        DryRunCase{"lost_kept_and_gained", [](FakePlatform&) {}, "Tamsk", "Velder", "title",
                   "- \"Old\"\n"
                   "= \"Scribe\"\n"
                   "+ \"Clerk\"\n"
                   "Dry run! Would synchronize: Tamsk \"Title\" -> Velder\n",
                   0},
        DryRunCase{"source_lacks_the_attribute",
                   [](FakePlatform& fake) {
                     // With no values at the source, everything at the destination is lost. The
                     // closing line then keeps "title" as typed, although Velder still holds the
                     // attribute as "Title".
                     fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {});
                   },
                   "Tamsk", "Velder", "title",
                   "- \"Old\"\n"
                   "- \"Scribe\"\n"
                   "Dry run! Would synchronize: Tamsk \"title\" -> Velder\n",
                   0},
        DryRunCase{"destination_lacks_the_attribute",
                   [](FakePlatform& fake) {
                     // Nothing to compare with is not an error: both source values are shown as
                     // gained, in the source's order, and the status stays 0.
                     fake.client.SetAttribute("Velder", "Title", kStringSyntax, {});
                   },
                   "Tamsk", "Velder", "title",
                   "+ \"Clerk\"\n"
                   "+ \"Scribe\"\n"
                   "Dry run! Would synchronize: Tamsk \"Title\" -> Velder\n",
                   0},
        DryRunCase{"control_bytes_are_escaped",
                   [](FakePlatform& fake) {
                     // Printed raw, the line feed would let a value start a line of its own that
                     // reads like a success message. The escapes keep each value on one line.
                     fake.client.SetAttribute("Tamsk", "Title", kStringSyntax,
                                              {"A\nSuccess! forged", "tab\there\x7f"});
                   },
                   "Tamsk", "Velder", "title",
                   "- \"Old\"\n"
                   "- \"Scribe\"\n"
                   "+ \"A\\nSuccess! forged\"\n"
                   "+ \"tab\\there\\x7f\"\n"
                   "Dry run! Would synchronize: Tamsk \"Title\" -> Velder\n",
                   0},
        DryRunCase{"same_object", [](FakePlatform&) {}, "Tamsk", "Alias", "title",
                   "Dry run! Would synchronize: Tamsk \"Title\" -> Alias\n", 0},
        DryRunCase{"stream_by_size_and_fingerprint", [](FakePlatform&) {}, "Tamsk", "Velder",
                   "login script",
                   "- <stream 3 bytes, fnv1a-64 1a0fad1921d08076>\n"
                   "+ <stream 13 bytes, fnv1a-64 99b77c9f60664138>\n"
                   "Dry run! Would synchronize: Tamsk \"Login Script\" -> Velder\n",
                   0},
        DryRunCase{"stream_kept",
                   [](FakePlatform& fake) {
                     // Gives Velder the same 13 bytes as Tamsk, 11 characters plus CR and LF, so a
                     // single "=" line replaces the "-" and "+" pair.
                     fake.client.SetStream("Velder", "Login Script", "Text line 1\r\n");
                   },
                   "Tamsk", "Velder", "login script",
                   "= <stream 13 bytes, fnv1a-64 99b77c9f60664138>\n"
                   "Dry run! Would synchronize: Tamsk \"Login Script\" -> Velder\n",
                   0},
        DryRunCase{"stream_empty_destination",
                   [](FakePlatform& fake) { fake.client.SetStream("Velder", "Login Script", ""); },
                   "Tamsk", "Velder", "login script",
                   "- <stream 0 bytes, fnv1a-64 cbf29ce484222325>\n"
                   "+ <stream 13 bytes, fnv1a-64 99b77c9f60664138>\n"
                   "Dry run! Would synchronize: Tamsk \"Login Script\" -> Velder\n",
                   0},
        DryRunCase{"classes_differ", [](FakePlatform&) {}, "Tamsk", "Board", "title",
                   "Error! Object classes are different. Tamsk is class: 'User'.  Board is "
                   "class: 'Group'.\n",
                   1},
        DryRunCase{"source_read_fails",
                   [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSRead", 1, -601); },
                   "Tamsk", "Velder", "title", "Error! Tamsk -NWDSRead returned -601.\n", 1},
        DryRunCase{
            "changes_do_not_fit",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSPutAttrVal", 2, -711); },
            "Tamsk", "Velder", "title", "Error! Velder -NWDSPutAttrVal returned -711.\n", 1},
        DryRunCase{"destination_read_fails",
                   [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSRead", 2, -910); },
                   "Tamsk", "Velder", "title", "Error! Velder -NWDSRead returned -910.\n", 1},
        DryRunCase{
            "destination_stream_cannot_be_read",
            [](FakePlatform& fake) { fake.client.faults.FailFrom("NWDSOpenStream", 1, -910); },
            "Tamsk", "Velder", "login script", "Error! Velder -NWDSOpenStream returned -910.\n",
            1}));

// A real run of the same request, for comparison: it modifies, which the preview never does.
TEST(DryRunTest, TheSameRequestRunForRealModifiesTheDestination) {
  FakePlatform fake;
  AddObjects(fake);
  SyncRequest request = Request("Tamsk", "Velder", "title");
  // Default options make this a real run. Its success line differs from the preview's closing
  // line, and "Old" is gone afterwards, leaving the source's values in the source's order.
  EXPECT_EQ(RunSync(fake.platform, request, RunOptions{}), 0);
  EXPECT_EQ(fake.output.Text(), "Success! Synchronized: Tamsk \"Title\" -> Velder\n");
  EXPECT_EQ(fake.client.Values("Velder", "Title"), (std::vector<std::string>{"Clerk", "Scribe"}));
}

TEST(Fnv1a64Test, GivesThePublishedValues) {
  // Empty input leaves the hash at its starting value, which is also the fingerprint expected
  // above for a stream of 0 bytes.
  EXPECT_EQ(Fnv1a64(Bytes("")), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Fnv1a64(Bytes("a")), 0xaf63dc4c8601ec8cULL);
}

// The block is a std::string so that NULs inside and at the end of a value survive; most cases
// give its length explicitly for that reason.
struct ShownCase {
  const char* label;
  ValueForm form;
  std::string block;
  std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.label; }

class ShowValueTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShowValueTest, ShowsTheBlockAsItsFormSays) {
  // Calls ShowValue directly, without a client or a run, so malformed blocks can be tried as well.
  EXPECT_EQ(ShowValue(GetParam().form, Bytes(GetParam().block)), GetParam().shown);
}

// A block that does not fit its form falls back to the size and hash of the whole block. Text
// needs exactly one NUL, at its end. An integer needs four bytes, low byte first and signed: 2a 00
// 00 00 is 42, fe ff ff ff is -2. Octets start with a four-byte count that is neither counted nor
// hashed: 01 00 00 00 and "a" show 1 byte with the same hash as "a" alone. A count of 9 with one
// byte behind it is shown as a plain value of 5 bytes.
INSTANTIATE_TEST_SUITE_P(
    Forms, ShowValueTest,
    ::testing::Values(
        ShownCase{"text", ValueForm::kText, std::string("Team Lead\0", 10), "\"Team Lead\""},
        ShownCase{"empty_text", ValueForm::kText, std::string("\0", 1), "\"\""},
        ShownCase{"text_without_its_nul", ValueForm::kText, "abc",
                  "<value 3 bytes, fnv1a-64 e71fa2190541574b>"},
        ShownCase{"text_with_an_inner_nul", ValueForm::kText, std::string("v\0\0", 3),
                  "<value 3 bytes, fnv1a-64 67c12c194dbef271>"},
        ShownCase{"integer", ValueForm::kInteger, std::string("\x2a\0\0\0", 4), "42"},
        ShownCase{"negative_integer", ValueForm::kInteger, "\xfe\xff\xff\xff", "-2"},
        ShownCase{"integer_of_another_size", ValueForm::kInteger, std::string("v\0", 2),
                  "<value 2 bytes, fnv1a-64 08cedc07b570414b>"},
        ShownCase{"octets", ValueForm::kOctets, std::string("\x04\0\0\0\0\x01\x02\xff", 8),
                  "<octets 4 bytes, fnv1a-64 4475de7f98e17855>"},
        ShownCase{"one_octet", ValueForm::kOctets, std::string("\x01\0\0\0a", 5),
                  "<octets 1 byte, fnv1a-64 af63dc4c8601ec8c>"},
        ShownCase{"octets_longer_than_the_block", ValueForm::kOctets, std::string("\x09\0\0\0a", 5),
                  "<value 5 bytes, fnv1a-64 3d84270292573097>"},
        ShownCase{"other", ValueForm::kOther, "a", "<value 1 byte, fnv1a-64 af63dc4c8601ec8c>"}));

}  // namespace
}  // namespace dsvalcpy::sync
