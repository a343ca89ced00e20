// The LDAP tree against a private slapd loaded with the sample (sample.ldif), put back to
// the sample before each test.

#include "ldap/ldap_tree.h"

#include <gtest/gtest.h>
#include <ldap.h>

#include <memory>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "ldap/ldap_result_codes.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_sockets.h"
#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using client::AttributeValues;
using client::Change;
using client::ObjectSummary;
using client::Value;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using directory::kStreamModeRead;
using directory::kStreamModeWrite;
using testing_support::LdapValues;
using testing_support::ServerState;

using Values = std::vector<std::string>;

// The sample's Login Script value for Caddow. The stream tests compare it with what the
// descriptors read and with what the server holds, so it must match the sample byte for byte.
const std::string kCaddowScript =
    testing_support::DecodeBase64("Zmlyc3QgbGluZToNCkdyZWV0ICJIZWxsbyIKbGFzdBoNCg==");
// The explicit length of 8 is needed because the first byte is NUL: a string built from the
// literal alone would be empty. The second NUL and the CR LF pair inside also show up a copy that
// stops early or translates line ends.
const std::string kTamskAudio("\x00\x01\xff\r\nA\x00\xff", 8);

Change Add(std::string attribute, std::uint32_t syntaxId, std::string value) {
  return {kChangeAddValue, std::move(attribute), syntaxId, std::move(value)};
}
// A removal names only the attribute, so the syntax is 0 and the value empty. In these tests it
// takes away whatever values are there.
Change Clear(std::string attribute) {
  return {kChangeRemoveAttribute, std::move(attribute), 0, {}};
}
Change Title(std::string value) {
  return Add("Title", client::kSyntaxCaseIgnoreString, std::move(value));
}

Change Surname(std::string value) {
  return Add("Surname", client::kSyntaxCaseIgnoreString, std::move(value));
}

// Another client of the same server, on a connection of its own, bound as the process's
// user over the socket.
class OtherClient {
 public:
  // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot be
  // used in a constructor. A failed connection is therefore reported here while the test goes on.
  explicit OtherClient(const std::string& ldapiUri) {
    EXPECT_EQ(ldap_initialize(&connection_, ldapiUri.c_str()), LDAP_SUCCESS);
    int version = LDAP_VERSION3;
    // This has to come before the bind, since SASL binds exist only in protocol version 3.
    ldap_set_option(connection_, LDAP_OPT_PROTOCOL_VERSION, &version);
    char nothing[] = "";
    // A credential of length zero asks for no other identity, so EXTERNAL takes the one the server
    // knows from the socket itself.
    berval asIs{0, nothing};
    EXPECT_EQ(ldap_sasl_bind_s(connection_, nullptr, "EXTERNAL", &asIs, nullptr, nullptr, nullptr),
              LDAP_SUCCESS);
  }
  // The unbind also frees the handle, so nothing may use connection_ after it.
  ~OtherClient() { ldap_unbind_ext_s(connection_, nullptr, nullptr); }
  // A copy would share connection_, and both destructors would then unbind the same handle.
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  // One modify of one value (LDAP_MOD_ADD or LDAP_MOD_DELETE); the LDAP result.
  int Change(const std::string& dn, int operation, std::string type, std::string value) {
    // The LDAP structures want writable pointers, which is why type and value are taken by value.
    // Nothing is copied here: the pointers lead into those parameters, which live until the
    // synchronous call returns.
    berval bytes{value.size(), value.data()};
    berval* values[] = {&bytes, nullptr};
    LDAPMod mod{};
    // LDAP_MOD_BVALUES tells libldap to read the counted values in mod_bvalues. Without it the
    // same union would be taken for NUL-terminated strings, and values holding NUL bytes could not
    // be sent.
    mod.mod_op = operation | LDAP_MOD_BVALUES;
    mod.mod_type = type.data();
    mod.mod_bvalues = values;
    // Both this list and the value list above end with a null pointer, as they carry no count.
    LDAPMod* mods[] = {&mod, nullptr};
    return ldap_modify_ext_s(connection_, dn.c_str(), mods, nullptr, nullptr);
  }

 private:
  LDAP* connection_ = nullptr;
};

// The tests change the directory through tree_ and then look at the result through ServerValues,
// which asks the server without passing through the tree. That lets them tell what the tree has
// sent from what it still holds back.
class LdapTreeTest : public testing::Test {
 protected:
  // The server is reset before the tree is opened, so the tree starts from the sample's entries. A
  // failed ASSERT here makes gtest skip the test body, so the tests may use tree_ without checking
  // it.
  void SetUp() override {
    server_ = testing_support::ReadServerState(DSVALCPY_LDAP_STATE);
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
    // The DN in the URI is the context for names without a leading dot: with o=O, "Pollex" means
    // cn=Pollex,o=O. The three empty strings are the bind DN, the password file and the list of
    // stream attributes.
    ASSERT_EQ(LdapTree::Open({server_.ldapiUri + "/o=O", "", "", ""}, files_, sockets_, tree_), 0);
  }

  // Because this does not go through tree_, it does not cause a held clear to be sent. Comparing
  // the result with Values{} passes only for an optional that holds an empty list; an optional
  // without a value fails.
  std::optional<Values> ServerValues(const std::string& dn, const std::string& attribute) {
    return LdapValues(server_, dn, attribute);
  }

  // Takes the whole path of a stream: the tree gives a handle, the tree's own descriptors turn it
  // into a descriptor, and the length found there sizes the read. Closing the descriptor ends it;
  // the handle is not closed separately.
  std::string ReadStream(const std::string& name) {
    directory::StreamHandle handle = -1;
    EXPECT_EQ(tree_->OpenStream(name, "Login Script", kStreamModeRead, handle), 0);
    platform::FileDescriptors& fds = tree_->Descriptors();
    const platform::Descriptor fd = fds.OpenOsfHandle(handle, 0);
    const std::int32_t length = fds.FileLength(fd);
    EXPECT_GE(length, 0);
    // A failed length is negative and would become an enormous size if passed on, so it is turned
    // into an empty buffer and the EXPECT above reports the failure.
    std::string bytes(length < 0 ? 0 : length, '\0');
    EXPECT_EQ(fds.Read(fd, bytes.data(), bytes.size()), length);
    EXPECT_EQ(fds.Close(fd), 0);
    return bytes;
  }

  platform::posix::PosixFileSystem files_;
  platform::posix::PosixSockets sockets_;
  ServerState server_;
  // Declared last and so destroyed first, while the files_ and sockets_ passed to Open still
  // exist. This matters because destroying the tree can still send a held clear.
  std::unique_ptr<LdapTree> tree_;
};

TEST_F(LdapTreeTest, ReadObjectInfoGivesTheEntryDnAndItsStructuralClass) {
  struct Case {
    std::string name;
    ResultCode code;
    const char* dn;
    const char* baseClass;
  };
  // A leading dot makes a name complete, and without one the context o=O is added: "Tamsk.OU"
  // becomes cn=Tamsk,ou=OU,o=O. The form with commas is taken as a full DN. Case does not matter
  // when looking up, but the DN that comes back has the server's spelling.
  const Case cases[] = {
      {".Tamsk.OU.O", 0, "cn=Tamsk,ou=OU,o=O", "inetOrgPerson"},
      {".CN=TAMSK.OU=ou.O=o", 0, "cn=Tamsk,ou=OU,o=O", "inetOrgPerson"},
      {"CN=Tamsk.OU=OU.O=O", directory::kNoSuchObject, "", ""},  // and o=O after it
      {"cn=tamsk,ou=ou,o=o", 0, "cn=Tamsk,ou=OU,o=O", "inetOrgPerson"},
      {"Tamsk.OU", 0, "cn=Tamsk,ou=OU,o=O", "inetOrgPerson"},
      {"Pollex", 0, "cn=Pollex,o=O", "inetOrgPerson"},
      {".Printer.OU.O", 0, "cn=Printer,ou=OU,o=O", "device"},
      {".OU=OU.O", 0, "ou=OU,o=O", "organizationalUnit"},
      {".Readers.OU.O", 0, "cn=Readers,ou=OU,o=O", "groupOfNames"},
      {".Domained.OU.O", 0, "cn=Domained,ou=OU,o=O", "inetOrgPerson"},  // dcObject beside it
      {".OU.O", directory::kNoSuchObject, "", ""},                      // a typeless leaf is a cn
      {".Nobody.OU.O", directory::kNoSuchObject, "", ""},
      {"Tamsk.OU.O", directory::kNoSuchObject, "", ""},  // under o=O: cn=Tamsk,ou=OU,ou=O,o=O
      {".Tamsk.OU.Elsewhere", directory::kNoSuchObject, "", ""},
      {"Tamsk..O", client::kMalformedName, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectSummary summary;
    ASSERT_EQ(tree_->ReadObjectInfo(c.name, summary), c.code);
    // For a refused name only the code is checked, so the empty strings in those rows are never
    // compared.
    if (c.code == 0) {
      EXPECT_EQ(summary.distinguishedName, c.dn);
      EXPECT_EQ(summary.baseClass, c.baseClass);
    }
  }
}

TEST_F(LdapTreeTest, ReadGivesSchemaSpellingsSyntaxesAndValuesByteForByte) {
  std::vector<AttributeValues> attributes;
  ASSERT_EQ(
      tree_->Read(".Tamsk.OU.O", {"TITLE", "Description", "audio", "Login Script", "surname", "cn"},
                  attributes),
      0);
  // Six attributes were asked for and four come back: Description and Login Script are left out
  // without an error. The rest keep the order of the request, not that of the server or the
  // alphabet.
  ASSERT_EQ(attributes.size(), 4u);
  EXPECT_EQ(attributes[0].name, "title");
  EXPECT_EQ(attributes[0].syntaxId, client::kSyntaxCaseIgnoreString);
  EXPECT_EQ(attributes[0].values, (std::vector<Value>{"Engineer", "Lead"}));
  EXPECT_EQ(attributes[1].name, "audio");
  EXPECT_EQ(attributes[1].syntaxId, client::kSyntaxOctetString);
  EXPECT_EQ(attributes[1].values, std::vector<Value>{kTamskAudio});
  EXPECT_EQ(attributes[2].name, "sn");
  EXPECT_EQ(attributes[3].name, "cn");

  ASSERT_EQ(tree_->Read("Pollex", {"Telephone Number"}, attributes), 0);
  // The same vector held four attributes before this call, so Read replaces its contents and does
  // not append.
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].name, "telephoneNumber");
  EXPECT_EQ(attributes[0].syntaxId, client::kSyntaxTelephoneNumber);
  EXPECT_EQ(attributes[0].values,
            (std::vector<Value>{"+1 555 0100", "+1 555 0101", "+1 555 0102"}));

  ASSERT_EQ(tree_->Read("Caddow", {"login script"}, attributes), 0);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].name, "loginScript");
  EXPECT_EQ(attributes[0].syntaxId, client::kSyntaxStream);
  // A stream shows up in Read as one empty value, although Caddow's script is not empty. The
  // content itself is reached through OpenStream.
  EXPECT_EQ(attributes[0].values, std::vector<Value>{""});

  ASSERT_EQ(tree_->Read(".Printer.OU.O", {"objectClass"}, attributes), 0);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].values, (std::vector<Value>{"device"}));
}

// The count is checked before front and back, which must not be called on an empty list. With
// members numbered from 0, the last of 1600 is Member 1599, so the two ends also show that the
// order was kept.
TEST_F(LdapTreeTest, ReadGivesEveryValueOfALargeAttribute) {
  constexpr std::size_t kMembers = 1600;
  testing_support::AddEntries(
      server_, testing_support::GroupLdif("cn=Crowd,ou=OU,o=O", kMembers, "cn=Member "));
  std::vector<AttributeValues> attributes;
  ASSERT_EQ(tree_->Read(".Crowd.OU.O", {"Member"}, attributes), 0);
  ASSERT_EQ(attributes.size(), 1u);
  ASSERT_EQ(attributes[0].values.size(), kMembers);
  EXPECT_EQ(attributes[0].values.front(), "cn=Member 0,ou=OU,o=O");
  EXPECT_EQ(attributes[0].values.back(), "cn=Member 1599,ou=OU,o=O");
}

TEST_F(LdapTreeTest, ClearAndAddsGoToTheServer) {
  // No Read came before this clear, so it is not held and the server shows the result at once.
  ASSERT_EQ(tree_->Modify("Velder.OU", {Clear("Title")}), 0);
  EXPECT_EQ(ServerValues("cn=Velder,ou=OU,o=O", "title"), Values{});
  // Clearing what is not there, even an attribute no schema knows, is no error.
  ASSERT_EQ(tree_->Modify("Velder.OU", {Clear("Title"), Clear("Class")}), 0);
  // The command's growing change list: each modify carries every value so far.
  ASSERT_EQ(tree_->Modify("Velder.OU", {Title("Engineer")}), 0);
  // The last argument is the number of leading changes that the previous call already carried.
  // Here it is 1: Engineer was sent before and Lead is new. The repeated value must not fail as a
  // duplicate.
  ASSERT_EQ(tree_->ModifyRepeating("Velder.OU", {Title("Engineer"), Title("Lead")}, 1), 0);
  EXPECT_EQ(ServerValues("cn=Velder,ou=OU,o=O", "title"), (Values{"Engineer", "Lead"}));

  ASSERT_EQ(tree_->Modify(".Velder.OU.O",
                          {Clear("audio"), Add("audio", client::kSyntaxOctetString, kTamskAudio)}),
            0);
  EXPECT_EQ(ServerValues("cn=Velder,ou=OU,o=O", "audio"), Values{kTamskAudio});
}

// A clear is held when it names an attribute that the tree has just read from a source entry,
// because adds for it are then expected. The first add takes the held clear along with it, so the
// server sees the old values replaced in one operation.
TEST_F(LdapTreeTest, ARequiredAttributeIsReplacedNeverLeftEmpty) {
  const std::string velder = "cn=Velder,ou=OU,o=O";
  std::vector<AttributeValues> source;
  // This read is what causes the next clear to be held. Without it the clear of sn would go at
  // once and be refused.
  ASSERT_EQ(tree_->Read(".Harrow.OU.O", {"Surname"}, source), 0);
  // sn is required of every person: on its own, the clear would be refused.
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Clear("Surname")}), 0);
  EXPECT_EQ(ServerValues(velder, "sn"), Values{"Velder"}) << "the clear waits for its adds";
  // The result is Harrow alone: the held clear took Velder away in the same operation that brought
  // the new value.
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Surname("Harrow")}), 0);
  EXPECT_EQ(ServerValues(velder, "sn"), Values{"Harrow"});
  ASSERT_EQ(tree_->ModifyRepeating(".Velder.OU.O", {Surname("Harrow"), Surname("Harrowgate")}, 1),
            0);
  EXPECT_EQ(ServerValues(velder, "sn"), (Values{"Harrow", "Harrowgate"}));

  // The same for a group's members.
  const std::string writers = "cn=Writers,ou=OU,o=O";
  const Change tamsk = Add("Member", client::kSyntaxDistinguishedName, "cn=Tamsk,ou=OU,o=O");
  const Change rudmer = Add("Member", client::kSyntaxDistinguishedName, "cn=Rudmer,o=O");
  // Reading Member makes it the attribute whose clear is held. Until this call that was Surname,
  // and the clear of Member would have gone out alone.
  ASSERT_EQ(tree_->Read(".Readers.OU.O", {"Member"}, source), 0);
  ASSERT_EQ(tree_->Modify(".Writers.OU.O", {Clear("Member")}), 0);
  ASSERT_EQ(tree_->Modify(".Writers.OU.O", {tamsk}), 0);
  ASSERT_EQ(tree_->ModifyRepeating(".Writers.OU.O", {tamsk, rudmer}, 1), 0);
  EXPECT_EQ(ServerValues(writers, "member"), (Values{"cn=Tamsk,ou=OU,o=O", "cn=Rudmer,o=O"}));
}

TEST_F(LdapTreeTest, AClearThatNothingFollowsGoesAtOnce) {
  // The source holds no dc: its clear is sent as it is, and the server's refusal is its
  // answer, with the destination unchanged.
  std::vector<AttributeValues> source;
  // When none of the requested attributes is present, Read answers kNoSuchAttribute; when only
  // some are missing, it succeeds and leaves those out.
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"dc"}, source), directory::kNoSuchAttribute);
  EXPECT_EQ(tree_->Modify(".Domained.OU.O", {Clear("dc")}), ldap::kLdapObjectClassViolation);
  EXPECT_EQ(ServerValues("cn=Domained,ou=OU,o=O", "dc"), Values{"domained"});
  // Nor is a clear held for an attribute other than the one read.
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"Title"}, source), 0);
  // Title was read last, so this clear of Description is sent straight away, and the server shows
  // it without a further call.
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Clear("Description")}), 0);
  EXPECT_EQ(ServerValues("cn=Velder,ou=OU,o=O", "description"), Values{});
}

TEST_F(LdapTreeTest, AHeldClearIsSentBeforeAnyOtherCallAndAtTheEnd) {
  const std::string velder = "cn=Velder,ou=OU,o=O";
  std::vector<AttributeValues> attributes;
  // Another call after the held clear sees it done.
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"Title"}, attributes), 0);
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Clear("Title")}), 0);
  // The held clear goes out before the read, so Title is already gone. From here on Velder has no
  // title, which the later steps build on.
  EXPECT_EQ(tree_->Read(".Velder.OU.O", {"Title"}, attributes), directory::kNoSuchAttribute);
  // So does a modify of another entry, or of another attribute; the held clear's refusal
  // is that call's answer, and its own changes are not sent.
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"Surname"}, attributes), 0);
  ASSERT_EQ(tree_->Modify("Pollex", {Clear("Surname")}), 0);
  // The new title for Rudmer is valid in itself. The error belongs to Pollex's held clear of the
  // required sn, so a caller can get from Modify an answer about a different entry. Afterwards
  // Pollex still has its sn and Rudmer has no title.
  EXPECT_EQ(tree_->Modify("Rudmer", {Title("Clerk")}), ldap::kLdapObjectClassViolation);
  EXPECT_EQ(ServerValues("cn=Pollex,o=O", "sn"), Values{"Pollex"});
  EXPECT_EQ(ServerValues("cn=Rudmer,o=O", "title"), Values{});
  // Two attributes are read at once, and the clear that follows names the second: a clear can be
  // held for an attribute that was not first in the request.
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"Description", "audio"}, attributes), 0);
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Clear("audio")}), 0);
  // This one succeeds, as audio may be removed. The held clear goes first and then the title,
  // which leaves Velder with Clerk for the last part of the test.
  EXPECT_EQ(tree_->Modify(".Velder.OU.O", {Title("Clerk")}), 0);
  EXPECT_EQ(ServerValues(velder, "audio"), Values{});
  // A clear whose adds never went (the tree refused them before sending) is sent when the
  // tree is done.
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"Title"}, attributes), 0);
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Clear("Title")}), 0);
  EXPECT_EQ(tree_->Modify(".Velder.OU.O", {Add("Title", client::kSyntaxInteger, "abcd")}),
            client::kSyntaxMismatch);
  // The tree refused the add for its syntax before sending anything, so the clear is still held
  // and Clerk is still there.
  EXPECT_EQ(ServerValues(velder, "title"), Values{"Clerk"});
  // Destroying the tree sends the clear. No call is left to return its result, so only the
  // server's state can be checked.
  tree_.reset();
  EXPECT_EQ(ServerValues(velder, "title"), Values{});
}

TEST_F(LdapTreeTest, AnotherClientsChangeBetweenModifiesIsUndone) {
  // Only the new add goes while the entry's stamp shows no other change; after another
  // client's change the whole list makes the destination right again.
  const std::string rudmer = "cn=Rudmer,o=O";
  OtherClient other(server_.ldapiUri);
  ASSERT_EQ(tree_->Modify("Rudmer", {Title("One")}), 0);
  ASSERT_EQ(other.Change(rudmer, LDAP_MOD_DELETE, "title", "One"), LDAP_SUCCESS);
  // Going by the count of 1, only Two would be sent and One would stay lost. The changed stamp
  // makes the tree send both, and One comes back.
  ASSERT_EQ(tree_->ModifyRepeating("Rudmer", {Title("One"), Title("Two")}, 1), 0);
  EXPECT_EQ(ServerValues(rudmer, "title"), (Values{"One", "Two"}));
  // Nobody else has changed the entry since the last modify, so the tree's own change must not
  // count as a foreign one. Three is added at the end.
  ASSERT_EQ(tree_->ModifyRepeating("Rudmer", {Title("One"), Title("Two"), Title("Three")}, 2), 0);
  EXPECT_EQ(ServerValues(rudmer, "title"), (Values{"One", "Two", "Three"}));
  ASSERT_EQ(other.Change(rudmer, LDAP_MOD_DELETE, "title", "Two"), LDAP_SUCCESS);
  ASSERT_EQ(tree_->ModifyRepeating("Rudmer",
                                   {Title("One"), Title("Two"), Title("Three"), Title("Four")}, 3),
            0);
  // The order shows what happened. After the other client's delete the server had One and Three;
  // sending the whole list added Two and then Four behind them, and the values already present
  // caused no error.
  EXPECT_EQ(ServerValues(rudmer, "title"), (Values{"One", "Three", "Two", "Four"}));
  // Another list than the one sent before goes whole as well.
  ASSERT_EQ(other.Change(rudmer, LDAP_MOD_DELETE, "title", "One"), LDAP_SUCCESS);
  ASSERT_EQ(tree_->Modify("Rudmer", {Title("One")}), 0);
  // One was deleted and comes back at the end, behind Three, Two and Four. Those three stay,
  // because this list follows no clear and so says nothing about other values.
  EXPECT_EQ(ServerValues(rudmer, "title"), (Values{"Three", "Two", "Four", "One"}));
}

TEST_F(LdapTreeTest, AfterItsClearTheWholeListGoesAsOneReplace) {
  // Once the tree has cleared the attribute, a list that only adds its values means exactly
  // those values: when the entry's stamp shows another client's change, one replace makes
  // the destination equal to the list, also taking away what the other client added.
  const std::string velder = "cn=Velder,ou=OU,o=O";
  OtherClient other(server_.ldapiUri);
  std::vector<AttributeValues> source;
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"Title"}, source), 0);
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Clear("Title")}), 0);
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Title("Engineer")}), 0);
  // After these two changes the title is Intruder alone. Sending the adds again would give
  // Intruder, Engineer, Lead; the expected Engineer, Lead can come only from a replace.
  ASSERT_EQ(other.Change(velder, LDAP_MOD_ADD, "title", "Intruder"), LDAP_SUCCESS);
  ASSERT_EQ(other.Change(velder, LDAP_MOD_DELETE, "title", "Engineer"), LDAP_SUCCESS);
  ASSERT_EQ(tree_->ModifyRepeating(".Velder.OU.O", {Title("Engineer"), Title("Lead")}, 1), 0);
  EXPECT_EQ(ServerValues(velder, "title"), (Values{"Engineer", "Lead"}));
  // With no foreign change since the last modify, the list simply grows by Chief.
  ASSERT_EQ(
      tree_->ModifyRepeating(".Velder.OU.O", {Title("Engineer"), Title("Lead"), Title("Chief")}, 2),
      0);
  EXPECT_EQ(ServerValues(velder, "title"), (Values{"Engineer", "Lead", "Chief"}));
  // A list that also adds to another attribute means no such thing: its adds go again.
  const Change mail = Add("Email Address", client::kSyntaxCaseIgnoreString, "v@example.org");
  ASSERT_EQ(tree_->Read(".Tamsk.OU.O", {"Title"}, source), 0);
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Clear("Title")}), 0);
  ASSERT_EQ(tree_->Modify(".Velder.OU.O", {Title("Engineer"), mail}), 0);
  ASSERT_EQ(other.Change(velder, LDAP_MOD_ADD, "title", "Intruder"), LDAP_SUCCESS);
  // The count of 2 covers Engineer and the mail address, which makes Lead the new change. Engineer
  // and the address are still present and Lead is added, while Intruder stays because no replace
  // is made.
  ASSERT_EQ(tree_->ModifyRepeating(".Velder.OU.O", {Title("Engineer"), mail, Title("Lead")}, 2), 0);
  EXPECT_EQ(ServerValues(velder, "title"), (Values{"Engineer", "Intruder", "Lead"}));
  EXPECT_EQ(ServerValues(velder, "mail"), Values{"v@example.org"});
}

TEST_F(LdapTreeTest, AModifyIsAppliedWholeOrNotAtAll) {
  // displayName is single-valued: the second add makes the server refuse the operation.
  EXPECT_EQ(tree_->Modify("Velder.OU", {Clear("Title"), Title("Architect"),
                                        Add("Full Name", client::kSyntaxCaseIgnoreString, "A"),
                                        Add("Full Name", client::kSyntaxCaseIgnoreString, "B")}),
            ldap::kLdapConstraintViolation);
  // Clearing the title and adding Architect would each have succeeded alone. Clerk is still there,
  // so all four changes went as one operation that failed as a whole.
  EXPECT_EQ(ServerValues("cn=Velder,ou=OU,o=O", "title"), Values{"Clerk"});
  EXPECT_EQ(ServerValues("cn=Velder,ou=OU,o=O", "displayName"), Values{});
}

TEST_F(LdapTreeTest, ModifyRefusals) {
  struct Case {
    const char* what;
    const char* name;
    Change change;
    ResultCode code;
  };
  // Some of these are refused by the tree (client and directory codes) and some by the server
  // (LDAP codes). Clearing an unknown attribute is no error on an entry that exists, but the entry
  // must exist: the second row still gets kNoSuchObject. The last row uses 7, which is neither of
  // the two change kinds.
  const Case cases[] = {
      {"missing entry", ".Nobody.OU.O", Title("x"), directory::kNoSuchObject},
      {"missing entry, clear only", ".Nobody.OU.O", Clear("Class"), directory::kNoSuchObject},
      {"unknown attribute", "Velder.OU", Add("Class", client::kSyntaxCaseIgnoreString, "x"),
       client::kUnknownAttribute},
      {"another syntax", "Velder.OU", Add("Title", client::kSyntaxInteger, "abcd"),
       client::kSyntaxMismatch},
      {"not allowed by the classes", ".Printer.OU.O", Title("x"), ldap::kLdapObjectClassViolation},
      {"a value not of its syntax", "Velder.OU",
       Add("Member", client::kSyntaxDistinguishedName, "no dn at all"), ldap::kLdapInvalidSyntax},
      {"the naming value", "Velder.OU", Clear("cn"), ldap::kLdapNotAllowedOnRdn},
      {"a change of no kind", "Velder.OU", Change{7, "Title", 0, {}}, client::kBadChangeKind},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tree_->Modify(c.name, {c.change}), c.code);
  }
  // The refused cases share one tree and one entry, so this also shows that none of them left a
  // change behind, held or sent.
  EXPECT_EQ(ServerValues("cn=Velder,ou=OU,o=O", "title"), Values{"Clerk"});
}

TEST_F(LdapTreeTest, StreamsAreReadAndWrittenThroughTheDescriptors) {
  EXPECT_EQ(ReadStream("Caddow"), kCaddowScript);

  directory::StreamHandle handle = -1;
  ASSERT_EQ(tree_->OpenStream("cn=Glimmerby,o=O", "Login Script", kStreamModeWrite, handle), 0);
  platform::FileDescriptors& fds = tree_->Descriptors();
  const platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
  ASSERT_NE(fd, -1);
  // Cutting the stream to zero leaves the attribute in place with one empty value; it does not
  // remove it.
  ASSERT_EQ(fds.ChangeSize(fd, 0), 0);
  // Each change is on the server when the call returns.
  EXPECT_EQ(ServerValues("cn=Glimmerby,o=O", "loginScript"), Values{""});
  ASSERT_EQ(fds.Write(fd, kCaddowScript.data(), kCaddowScript.size()),
            static_cast<std::int32_t>(kCaddowScript.size()));
  // Checked before Close on purpose: the data must not be waiting in a buffer for the descriptor
  // to be closed.
  EXPECT_EQ(ServerValues("cn=Glimmerby,o=O", "loginScript"), Values{kCaddowScript});
  EXPECT_EQ(fds.Close(fd), 0);
}

TEST_F(LdapTreeTest, StreamValuesComeAndGoWithTheirChanges) {
  const Change script = Add("Login Script", client::kSyntaxStream, "");
  directory::StreamHandle handle = -1;
  // Opening for writing does not create a missing value. The value has to be added with Modify
  // first, as the next steps do.
  EXPECT_EQ(tree_->OpenStream("Rudmer", "Login Script", kStreamModeWrite, handle),
            directory::kNoSuchValue);
  // Adding the value makes an empty stream; adding it again keeps what the stream holds.
  ASSERT_EQ(tree_->Modify("Rudmer", {script}), 0);
  EXPECT_EQ(ServerValues("cn=Rudmer,o=O", "loginScript"), Values{""});
  // The added value is empty and the stream is not, so treating this add like an ordinary one
  // would wipe the script or give the attribute a second value.
  ASSERT_EQ(tree_->Modify("Caddow", {script}), 0);
  EXPECT_EQ(ServerValues("cn=Caddow,o=O", "loginScript"), Values{kCaddowScript});
  // Cleared and added in one modify: an empty stream.
  ASSERT_EQ(tree_->Modify("Caddow", {Clear("Login Script"), script}), 0);
  EXPECT_EQ(ServerValues("cn=Caddow,o=O", "loginScript"), Values{""});
  ASSERT_EQ(tree_->Modify("Caddow", {Clear("Login Script")}), 0);
  EXPECT_EQ(ServerValues("cn=Caddow,o=O", "loginScript"), Values{});
  EXPECT_EQ(tree_->OpenStream("Caddow", "Login Script", kStreamModeRead, handle),
            directory::kNoSuchValue);
}

TEST_F(LdapTreeTest, OpenStreamRefusals) {
  struct Case {
    const char* name;
    const char* attribute;
    std::uint32_t mode;
    ResultCode code;
  };
  // Each row fails for one reason: no such entry, no value, an attribute that is not a stream, a
  // name no schema knows, and a mode that is neither read nor write.
  const Case cases[] = {
      {".Nobody.OU.O", "Login Script", kStreamModeRead, directory::kNoSuchObject},
      {"Pollex", "Login Script", kStreamModeRead, directory::kNoSuchValue},
      {"Pollex", "Telephone Number", kStreamModeRead, client::kSyntaxMismatch},
      {"Pollex", "Class", kStreamModeRead, client::kUnknownAttribute},
      {"Caddow", "Login Script", 3, client::kBadStreamMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.attribute);
    directory::StreamHandle handle = -1;
    EXPECT_EQ(tree_->OpenStream(c.name, c.attribute, c.mode, handle), c.code);
  }
}

TEST_F(LdapTreeTest, ARefusedStreamWriteFailsAndChangesNothing) {
  // An anonymous connection may read the stream but not change it: the server wants a bind.
  std::unique_ptr<LdapTree> anonymous;
  // The plain LDAP address with no DN gives an anonymous connection. The same empty settings over
  // the socket, as in SetUp, give a connection that may make changes.
  ASSERT_EQ(LdapTree::Open({server_.ldapUri + "/o=O", "", "", ""}, files_, sockets_, anonymous), 0);
  EXPECT_EQ(anonymous->Modify("Glimmerby", {Clear("Title")}), ldap::kLdapAuthMethodRefused);
  directory::StreamHandle handle = -1;
  // Opening for writing succeeds even here. The refusal appears only with the first change, so
  // callers must check the results of ChangeSize and Write.
  ASSERT_EQ(anonymous->OpenStream("Glimmerby", "Login Script", kStreamModeWrite, handle), 0);
  platform::FileDescriptors& fds = anonymous->Descriptors();
  const platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
  ASSERT_NE(fd, -1);
  // Taken before the attempts and compared afterwards, so the test does not depend on what the
  // sample holds for Glimmerby.
  const std::optional<Values> before = ServerValues("cn=Glimmerby,o=O", "loginScript");
  EXPECT_EQ(fds.ChangeSize(fd, 0), -1);
  EXPECT_EQ(fds.Write(fd, "x", 1), -1);
  EXPECT_EQ(ServerValues("cn=Glimmerby,o=O", "loginScript"), before);
}

TEST_F(LdapTreeTest, TheSettingNamesOtherStreamAttributes) {
  std::unique_ptr<LdapTree> tree;
  // The fourth setting is a list separated by commas, and the blank after the comma is accepted.
  // This URI names no context, so the names below are full DNs.
  ASSERT_EQ(
      LdapTree::Open({server_.ldapiUri, "", "", "audio, loginScript"}, files_, sockets_, tree), 0);
  std::vector<AttributeValues> attributes;
  ASSERT_EQ(tree->Read("cn=Tamsk,ou=OU,o=O", {"audio"}, attributes), 0);
  ASSERT_EQ(attributes.size(), 1u);
  // With the default setting the same attribute reads as an octet string. Being on the list is
  // what turns it into a stream.
  EXPECT_EQ(attributes[0].syntaxId, client::kSyntaxStream);
  directory::StreamHandle handle = -1;
  ASSERT_EQ(tree->OpenStream("cn=Tamsk,ou=OU,o=O", "audio", kStreamModeRead, handle), 0);
  platform::FileDescriptors& fds = tree->Descriptors();
  const platform::Descriptor fd = fds.OpenOsfHandle(handle, 0);
  std::string bytes(16, '\0');
  // The buffer has room for 16 bytes and the value has 8: a read past the end returns the number
  // of bytes there are, not an error.
  ASSERT_EQ(fds.Read(fd, bytes.data(), bytes.size()), 8);
  EXPECT_EQ(bytes.substr(0, 8), kTamskAudio);
}

TEST_F(LdapTreeTest, OpeningReportsWhatStoodInTheWay) {
  testing_support::RefusingPort refusing;
  const std::string password =
      testing_support::WritePasswordFile(server_.folder, "tree-test.password", "wrong\n");
  // A file holding only a line end counts as an empty password, so the line end is not part of the
  // password.
  const std::string emptyPassword =
      testing_support::WritePasswordFile(server_.folder, "tree-test.empty", "\n");
  struct Case {
    const char* what;
    LdapEnvironment environment;
    ResultCode code;
  };
  // The rows with an incomplete DN and password pair, or an unreadable file, use the plain address
  // that would otherwise give kLdapUnprotectedBind. Their codes show that the settings are checked
  // before the protection of the connection. The numeric host row reuses the server's port by
  // taking what follows the last colon: an address ending in ":3890" gives "3890".
  const Case cases[] = {
      {"the administrator's password over the socket",
       {server_.ldapiUri, server_.adminDn, server_.adminPasswordFile, ""},
       0},
      // A loopback port from 1024 on may be any local user's: the password waits for TLS,
      // which this server does not offer.
      {"the administrator's password to a loopback port any user may listen on",
       {server_.ldapUri, server_.adminDn, server_.adminPasswordFile, ""},
       ldap::kLdapUnprotectedBind},
      {"a wrong password",
       {server_.ldapiUri, server_.adminDn, password, ""},
       ldap::kLdapInvalidCredentials},
      {"nothing listening",
       {"ldap://127.0.0.1:" + std::to_string(refusing.port()), "", "", ""},
       ldap::kLdapUnreachable},
      {"no socket", {"ldapi://%2Fnonexistent%2Fldapi", "", "", ""}, ldap::kLdapUnreachable},
      {"a DN without a password file",
       {server_.ldapUri, server_.adminDn, "", ""},
       ldap::kLdapBindIncomplete},
      {"a password file without a DN",
       {server_.ldapUri, "", password, ""},
       ldap::kLdapBindIncomplete},
      {"an empty password",
       {server_.ldapUri, server_.adminDn, emptyPassword, ""},
       ldap::kLdapBindIncomplete},
      {"an unreadable password file",
       {server_.ldapUri, server_.adminDn, server_.folder + "/no-such-file", ""},
       ldap::kLdapPasswordUnreadable},
      // 2130706433 is 127.0.0.1 as one number: a loopback host that the rule does not
      // recognise, so the password waits for TLS, which this server does not offer.
      {"a host not known to be local",
       {"ldap://2130706433:" + server_.ldapUri.substr(server_.ldapUri.rfind(':') + 1),
        server_.adminDn, server_.adminPasswordFile, ""},
       ldap::kLdapUnprotectedBind},
      {"two URIs", {server_.ldapUri + " " + server_.ldapiUri, "", "", ""}, ldap::kLdapBadUri},
      {"a filter in the URI",
       {server_.ldapUri + "/o=O??base?(cn=x)", "", "", ""},
       ldap::kLdapBadUri},
      {"a context that is no DN",
       {server_.ldapUri + "/not%20a%20dn", "", "", ""},
       ldap::kLdapBadUri},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<LdapTree> tree;
    EXPECT_EQ(LdapTree::Open(c.environment, files_, sockets_, tree), c.code);
    // The tree is set exactly when Open returns 0, so a caller never gets a half-opened tree
    // together with an error.
    EXPECT_EQ(tree != nullptr, c.code == 0);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
