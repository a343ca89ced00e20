// The planning of an LDAP modify without a server: which modifications a change list
// becomes, and whether they go as the new adds under the assertion, as one replace, or as
// the whole list.

#include "ldap/modify_planner.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/client_result_codes.h"
#include "client/syntax_ids.h"

namespace dsvalcpy::ldap {
namespace {

using client::Change;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using Operation = Modification::Operation;
using Mods = std::vector<Modification>;

// The schema's types of the attributes below; any other name is one it does not know.
const LdapAttributeType kTitle{"title", client::kSyntaxCaseIgnoreString};
const LdapAttributeType kMail{"mail", client::kSyntaxCaseIgnoreString};
// An INTEGER travels in a change as 4 bytes, least significant first: d6 ff ff ff reads as
// 0xffffffd6, which is -42 as a signed 32-bit number, and that text is what the modification must
// carry. Three bytes such as "abc" must give kInvalidValue instead.
const LdapAttributeType kUid{"uidNumber", client::kSyntaxInteger};
// The one stream among these types. A list that adds it cannot be planned from the changes alone,
// because the outcome depends on whether the entry already holds the stream.
const LdapAttributeType kScript{"loginScript", client::kSyntaxStream};

// The match is by exact case, so "Title" would be as unknown as "Class" is. The pointers lead to
// the constants above and stay valid for the whole run; a null pointer is how an unknown attribute
// reaches the planner.
const LdapAttributeType* TypeOf(const std::string& name) {
  static const std::map<std::string, const LdapAttributeType*> kTypes = {
      {"title", &kTitle}, {"mail", &kMail}, {"uidNumber", &kUid}, {"loginScript", &kScript}};
  const auto found = kTypes.find(name);
  return found == kTypes.end() ? nullptr : found->second;
}

// The result runs parallel to the changes: types[i] belongs to changes[i]. An unknown name keeps
// its place as a null pointer, since skipping it would shift every later type onto the wrong
// change.
std::vector<const LdapAttributeType*> TypesOf(const std::vector<Change>& changes) {
  std::vector<const LdapAttributeType*> types;
  for (const Change& change : changes) types.push_back(TypeOf(change.attributeName));
  return types;
}

Change Title(std::string value) {
  return {kChangeAddValue, "title", client::kSyntaxCaseIgnoreString, std::move(value)};
}
Change Mail(std::string value) {
  return {kChangeAddValue, "mail", client::kSyntaxCaseIgnoreString, std::move(value)};
}
// A stream's add carries no content, so its value stays empty.
Change Script() { return {kChangeAddValue, "loginScript", client::kSyntaxStream, {}}; }
// A clear names just the attribute, so syntax and value are left at zero and empty. The name need
// not be known: Clear("Class") serves the cases where a clear is dropped.
Change Clear(std::string attribute) {
  return {kChangeRemoveAttribute, std::move(attribute), 0, {}};
}

Modification AddOf(std::string type, std::string value) {
  return {Operation::kAdd, std::move(type), {std::move(value)}, false};
}
// With an empty value list this is what a clear becomes: an LDAP replace without values removes
// the attribute, and succeeds even if the entry has none.
Modification ReplaceOf(std::string type, std::vector<std::string> values) {
  return {Operation::kReplace, std::move(type), std::move(values), false};
}
// The value list holds one empty string and is not itself empty, because an LDAP add must name at
// least one value. The true at the end is all that sets this apart from AddOf("loginScript", "").
const Modification kStreamAdd{Operation::kAdd, "loginScript", {std::string()}, true};

// Each row goes through the planner in the order its steps depend on: PlanChanges turns changes
// into modifications, KeepHeldStreams trims them if the entry is needed, and PlanSending then
// decides how they go. The rows are positional, so a field added to or moved in Case must be
// followed in every row.
TEST(ModifyPlannerTest, ListsBecomeModificationsSentAsTheirRulesSay) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    // The attribute whose earlier clear was held back and not yet sent. The adds of it in this
    // list are then expected as one replace, which does the clear and the adds together.
    std::optional<std::string> heldClear;
    // In order: how many changes the last list had, the stamp to assert, and the attribute
    // replaced since its clear, with empty strings where there is none.
    std::optional<LastList> lastList;
    // How many leading changes are known to repeat the last list. New adds alone are expected only
    // if this equals the last list's count and the list is longer: with A, B after a last list of
    // 1 and 1 repeated, just B is new. With 1 repeated of 2, or 2 of 2 and nothing further, the
    // list goes whole.
    std::size_t repeated;
    std::vector<std::string> streamsHeld;  // looked at only when the entry is needed
    // Expected.
    ResultCode code;
    // True if the list adds a stream, and also if dropping unknown clears leaves nothing to send.
    bool needsEntry;
    // Empty, together with assertedStamp, in the rows where the whole list goes at once.
    Mods newAdds;
    std::string assertedStamp;
    // True only in rows where a clear came before the last list and the adds are all of the
    // cleared attribute. Even then wholeList is expected as plain adds; ReplaceWithValues, tested
    // below, builds a replace from such a list.
    bool replaceWhole;
    Mods wholeList;
    // Follows from the list having an add, even one dropped later: a stream the entry already
    // holds leaves nothing in wholeList, yet this stays true.
    bool permissive;
    // The attribute a following list may still treat as replaced since its clear. One add of
    // another attribute empties it: title adds after a held clear give "title", but mixed with
    // mail adds they give "".
    std::string replacedSince;
  };
  const Case cases[] = {
      {"a first modify goes whole",
       {Title("A")},
       {},
       {},
       0,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("title", "A")},
       true,
       ""},
      {"a held clear and the adds after it: one replace, each value once",
       {Title("A"), Title("B"), Title("A")},
       "title",
       {},
       0,
       {},
       0,
       false,
       {},
       "",
       false,
       {ReplaceOf("title", {"A", "B"})},
       true,
       "title"},
      {"the held clear's replace stands where its first add stood",
       {Mail("m"), Title("A"), Mail("n"), Title("B")},
       "title",
       {},
       0,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("mail", "m"), ReplaceOf("title", {"A", "B"}), AddOf("mail", "n")},
       true,
       ""},
      {"an extension goes as its new add under the assertion",
       {Title("A"), Title("B")},
       {},
       LastList{1, "csn-1", ""},
       1,
       {},
       0,
       false,
       {AddOf("title", "B")},
       "csn-1",
       false,
       {AddOf("title", "A"), AddOf("title", "B")},
       true,
       ""},
      {"an extension by several adds goes as all of them",
       {Title("A"), Title("B"), Mail("m")},
       {},
       LastList{1, "csn-1", ""},
       1,
       {},
       0,
       false,
       {AddOf("title", "B"), AddOf("mail", "m")},
       "csn-1",
       false,
       {AddOf("title", "A"), AddOf("title", "B"), AddOf("mail", "m")},
       true,
       ""},
      {"after the tree's clear, a failed assertion makes the whole list one replace",
       {Title("A"), Title("B")},
       {},
       LastList{1, "csn-1", "title"},
       1,
       {},
       0,
       false,
       {AddOf("title", "B")},
       "csn-1",
       true,
       {AddOf("title", "A"), AddOf("title", "B")},
       true,
       "title"},
      {"without a stamp to assert, after the tree's clear: one replace at once",
       {Title("A"), Title("B")},
       {},
       LastList{1, "", "title"},
       1,
       {},
       0,
       false,
       {},
       "",
       true,
       {AddOf("title", "A"), AddOf("title", "B")},
       true,
       "title"},
      {"without a stamp to assert: the whole list as its adds",
       {Title("A"), Title("B")},
       {},
       LastList{1, "", ""},
       1,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("title", "A"), AddOf("title", "B")},
       true,
       ""},
      {"an add of another attribute ends the replace since the clear",
       {Title("A"), Mail("m")},
       {},
       LastList{1, "csn-1", "title"},
       1,
       {},
       0,
       false,
       {AddOf("mail", "m")},
       "csn-1",
       false,
       {AddOf("title", "A"), AddOf("mail", "m")},
       true,
       ""},
      {"a list not known to repeat the last one goes whole",
       {Title("A"), Title("B"), Title("C")},
       {},
       LastList{2, "csn-2", "title"},
       1,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("title", "A"), AddOf("title", "B"), AddOf("title", "C")},
       true,
       ""},
      {"a list no longer than the last one goes whole",
       {Title("A"), Title("B")},
       {},
       LastList{2, "csn-2", "title"},
       2,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("title", "A"), AddOf("title", "B")},
       true,
       ""},
      {"a list that goes on with a clear goes whole",
       {Title("A"), Clear("title")},
       {},
       LastList{1, "csn-1", ""},
       1,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("title", "A"), ReplaceOf("title", {})},
       true,
       ""},
      {"a clear of an attribute no schema knows is left out, and the list goes whole",
       {Clear("Class"), Title("A")},
       {},
       LastList{1, "csn-1", ""},
       1,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("title", "A")},
       true,
       ""},
      {"clears alone need no permissive modify control",
       {Clear("title"), Clear("mail")},
       {},
       {},
       0,
       {},
       0,
       false,
       {},
       "",
       false,
       {ReplaceOf("title", {}), ReplaceOf("mail", {})},
       false,
       ""},
      {"an INTEGER goes as its text",
       {{kChangeAddValue, "uidNumber", client::kSyntaxInteger, std::string("\xd6\xff\xff\xff", 4)}},
       {},
       {},
       0,
       {},
       0,
       false,
       {},
       "",
       false,
       {AddOf("uidNumber", "-42")},
       true,
       ""},
      {"only clears of unknown attributes: the entry is looked at, nothing sent",
       {Clear("Class")},
       {},
       {},
       0,
       {},
       0,
       true,
       {},
       "",
       false,
       {},
       false,
       ""},
      {"a stream add where the entry holds none makes the empty stream",
       {Script()},
       {},
       {},
       0,
       {},
       0,
       true,
       {},
       "",
       false,
       {kStreamAdd},
       true,
       ""},
      {"a stream add keeps the stream the entry holds",
       {Script()},
       {},
       {},
       0,
       {"loginScript"},
       0,
       true,
       {},
       "",
       false,
       {},
       true,
       ""},
      {"a stream cleared first is added again",
       {Clear("loginScript"), Script()},
       {},
       {},
       0,
       {"loginScript"},
       0,
       true,
       {},
       "",
       false,
       {ReplaceOf("loginScript", {}), kStreamAdd},
       true,
       ""},
      {"a list with a stream never goes as its new adds",
       {Title("A"), Script()},
       {},
       LastList{1, "csn-1", ""},
       1,
       {},
       0,
       true,
       {},
       "",
       false,
       {AddOf("title", "A"), kStreamAdd},
       true,
       ""},
      {"an add of an attribute no schema knows",
       {Title("A"), {kChangeAddValue, "Class", 3, "x"}},
       {},
       {},
       0,
       {},
       client::kUnknownAttribute,
       false,
       {},
       "",
       false,
       {},
       false,
       ""},
      {"an add with another syntax than the attribute's",
       {{kChangeAddValue, "title", client::kSyntaxInteger, "abcd"}},
       {},
       {},
       0,
       {},
       client::kSyntaxMismatch,
       false,
       {},
       "",
       false,
       {},
       false,
       ""},
      {"an INTEGER of another size than 4 bytes",
       {{kChangeAddValue, "uidNumber", client::kSyntaxInteger, "abc"}},
       {},
       {},
       0,
       {},
       client::kInvalidValue,
       false,
       {},
       "",
       false,
       {},
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<const LdapAttributeType*> types = TypesOf(c.changes);
    PlannedChanges planned;
    // An assertion, not an expectation: on a wrong code the planned changes mean nothing, so the
    // test ends here and the later rows do not run.
    ASSERT_EQ(PlanChanges(c.changes, types, c.heldClear, planned), c.code);
    // In rows that expect a refusal, the fields after the code are fillers and are not compared.
    if (c.code != 0) continue;
    EXPECT_EQ(NeedsEntry(planned), c.needsEntry);
    // Must come before PlanSending, which works on what is left. The row's list stands in for a
    // read of the entry: a held loginScript drops a lone stream add, but not one that follows a
    // clear of the same stream.
    if (NeedsEntry(planned)) KeepHeldStreams(planned, c.streamsHeld);
    // A null pointer means there was no last list. The types must be the same parallel list
    // PlanChanges was given.
    const ModifyPlan plan = PlanSending(planned, c.changes, types, c.heldClear,
                                        c.lastList ? &*c.lastList : nullptr, c.repeated);
    EXPECT_EQ(plan.newAdds, c.newAdds);
    EXPECT_EQ(plan.assertedStamp, c.assertedStamp);
    EXPECT_EQ(plan.replaceWhole, c.replaceWhole);
    EXPECT_EQ(plan.wholeList, c.wholeList);
    EXPECT_EQ(plan.permissive, c.permissive);
    EXPECT_EQ(plan.replacedSince, c.replacedSince);
  }
}

// Two halves of one arrangement: HoldsClear decides whether a list is a clear worth holding back,
// and TakesHeldClear whether a later list can absorb it into its own adds.
TEST(ModifyPlannerTest, AClearIsHeldOnlyForTheAttributeLastReadAndTakenByItsAdds) {
  const std::vector<std::string> lastRead = {"title", "loginScript"};
  struct Case {
    std::vector<Change> changes;
    // The expected answer of whichever function the table is for: HoldsClear in the first,
    // TakesHeldClear in the second.
    bool holds;
  };
  const Case holds[] = {
      {{Clear("title")}, true},
      {{Clear("mail")}, false},                   // not read last
      {{Clear("loginScript")}, false},            // a stream
      {{Clear("Class")}, false},                  // unknown
      {{Clear("title"), Clear("title")}, false},  // more than the clear
      {{Title("A")}, false},
  };
  // The failure message reads the first change, so no row may have an empty list.
  for (const Case& c : holds) {
    EXPECT_EQ(HoldsClear(c.changes, TypesOf(c.changes), lastRead), c.holds)
        << c.changes.size() << " " << c.changes.front().attributeName;
  }
  // The held clear is of title throughout. Other attributes' adds and an unknown attribute's clear
  // do not stand in the way, but a second clear of title does, even after an add of it.
  const Case takes[] = {
      {{Title("A")}, true},
      {{Mail("m"), Title("A")}, true},
      {{Mail("m")}, false},                   // adds nothing of the attribute
      {{Title("A"), Clear("title")}, false},  // clears it again
      {{Clear("Class"), Title("A")}, true},
  };
  for (const Case& c : takes) {
    EXPECT_EQ(TakesHeldClear(c.changes, TypesOf(c.changes), "title"), c.holds)
        << c.changes.size() << " " << c.changes.front().attributeName;
  }
}

// The first occurrence fixes a value's place: B, A, B, C becomes B, A, C. Repeats must go because
// an LDAP attribute's values form a set, and a server may refuse a list that names one twice.
TEST(ModifyPlannerTest, TheWholeListAsOneReplaceNamesEachValueOnceInOrder) {
  EXPECT_EQ(ReplaceWithValues("title", {AddOf("title", "B"), AddOf("title", "A"),
                                        AddOf("title", "B"), AddOf("title", "C")}),
            ReplaceOf("title", {"B", "A", "C"}));
  // No adds still give a replace, one without values, which clears the attribute.
  EXPECT_EQ(ReplaceWithValues("title", {}), ReplaceOf("title", {}));
}

}  // namespace
}  // namespace dsvalcpy::ldap
