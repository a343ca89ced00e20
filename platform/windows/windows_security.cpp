/*
 * Turns a permission mode into a Windows security descriptor, and reads a descriptor back into
 * facts about who may use a file. ModeSecurity holds the ACL, the descriptor and the attributes as
 * members because the attributes point at the descriptor and the descriptor at the ACL, so the
 * object must outlive the calls that use them. SecurityFactsOf works from an open handle,
 * comparing the owner and each allow entry with a few known SIDs. Both take the user's SID from
 * the process token.
 */
#include "platform/windows/windows_security.h"

#include <aclapi.h>

#include <cstddef>

namespace dsvalcpy::platform::windows {
namespace {

// The SID of the user the process runs as, from its token; empty when the system cannot say.
std::vector<BYTE> UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // The first call fails by design and only reports the size needed; a size still 0 leaves the SID
  // empty.
  DWORD size = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::vector<BYTE> sid;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const DWORD length = ::GetLengthSid(user->User.Sid);
    const auto* bytes = static_cast<const BYTE*>(user->User.Sid);
    // Copied out, since the SID in the token data points into `buffer`, which ends with this
    // function.
    sid.assign(bytes, bytes + length);
  }
  ::CloseHandle(token);
  return sid;
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = SECURITY_MAX_SID_SIZE;
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

DWORD RightsOf(Mode bits) {
  DWORD rights = 0;
  if ((bits & 4) != 0) rights |= FILE_GENERIC_READ;
  // Write on a POSIX folder also covers removing its entries; here deletion has rights of its own,
  // so they are added.
  if ((bits & 2) != 0) rights |= FILE_GENERIC_WRITE | DELETE | FILE_DELETE_CHILD;
  if ((bits & 1) != 0) rights |= FILE_GENERIC_EXECUTE;
  return rights;
}

// An empty `sid`, from a lookup that failed, matches nobody. `other` must not be null.
bool SameSid(const std::vector<BYTE>& sid, PSID other) {
  return !sid.empty() && ::EqualSid(const_cast<BYTE*>(sid.data()), other);
}

// The rights that let their holder change a file or folder or who may use it.
constexpr DWORD kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                  FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// The rights that let their holder read a file's bytes.
constexpr DWORD kReadingRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

}  // namespace

ModeSecurity::ModeSecurity(Mode mode, bool folder) : user_(UserSid()) {
  if (user_.empty()) return;
  // Mode 0640 gives 6 here, read and write, and 0 for others, so no entry for everyone.
  // READ_CONTROL and WRITE_DAC stay even for mode 0, so that the user can still change the mode
  // later.
  const DWORD ownerRights = RightsOf((mode >> 6) & 7) | READ_CONTROL | WRITE_DAC;
  const DWORD othersRights = RightsOf(mode & 7);
  if (othersRights != 0) {
    everyone_ = WellKnownSid(WinWorldSid);
    if (everyone_.empty()) return;
  }
  const BYTE inherit = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
  // SidStart is the SID's first DWORD, so counting from its offset avoids adding those four bytes
  // twice.
  const auto aceBytes = [](const std::vector<BYTE>& sid) {
    return offsetof(ACCESS_ALLOWED_ACE, SidStart) + sid.size();
  };
  std::size_t bytes = sizeof(ACL) + aceBytes(user_);
  if (!everyone_.empty()) bytes += aceBytes(everyone_);
  // Rounded up to whole DWORDs. A 28-byte user SID and the 12-byte everyone SID need 8 + 36 + 20 =
  // 64 bytes, 16 DWORDs.
  acl_.assign((bytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  const auto size = static_cast<DWORD>(acl_.size() * sizeof(DWORD));
  if (!::InitializeAcl(acl, size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, ownerRights, user_.data())) {
    return;
  }
  if (!everyone_.empty() &&
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, othersRights, everyone_.data())) {
    return;
  }
  if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return;
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  // Set last, so that any earlier return leaves attributes() and dacl() giving null.
  ok_ = true;
}

bool SecurityFactsOf(HANDLE handle, bool reparsePoint, FileFacts& facts) {
  if (reparsePoint) {
    facts.trust = Trust::kLink;
    return true;
  }
  // `owner` and `dacl` will point into `descriptor`, so it is freed only after their last use.
  PSID owner = nullptr;
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::vector<BYTE> user = UserSid();
  const std::vector<BYTE> system = WellKnownSid(WinLocalSystemSid);
  std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  const std::vector<BYTE> ownerRights = WellKnownSid(WinCreatorOwnerRightsSid);
  const std::vector<BYTE> creatorOwner = WellKnownSid(WinCreatorOwnerSid);
  // True only when the group is enabled in the token: an administrator's process that runs without
  // elevation gets FALSE.
  BOOL administrator = FALSE;
  if (!administrators.empty() &&
      !::CheckTokenMembership(nullptr, administrators.data(), &administrator)) {
    administrator = FALSE;
  }
  Trust trust = Trust::kTrusted;
  Owner whose = Owner::kOther;
  if (owner != nullptr && SameSid(user, owner)) {
    whose = Owner::kUser;
  } else if (owner != nullptr && (SameSid(system, owner) || SameSid(administrators, owner))) {
    whose = Owner::kAdministrator;
  }
  bool othersMayRead = false;
  bool othersMayWrite = false;
  if (dacl == nullptr) {
    // No DACL at all: everyone may do anything.
    othersMayRead = othersMayWrite = true;
  } else {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* entry = nullptr;
      if (!::GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      // Deny entries are passed over too, so a right that one takes away still counts as granted.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      // Only passed on to what is made inside a folder; no right on the folder itself.
      if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      if (SameSid(user, sid) || (owner != nullptr && ::EqualSid(owner, sid)) ||
          SameSid(system, sid) || SameSid(administrators, sid) || SameSid(ownerRights, sid) ||
          SameSid(creatorOwner, sid)) {
        continue;
      }
      // One bit in common is enough. The everyone entry of mode 0755 sets `othersMayRead` but not
      // `othersMayWrite`.
      if ((allowed->Mask & kChangingRights) != 0) othersMayWrite = true;
      if ((allowed->Mask & kReadingRights) != 0) othersMayRead = true;
    }
  }
  // Ownership is judged first: a file of another user's is kNotOwn even if others may write to it,
  // and `othersMayWrite` still tells that.
  if (owner == nullptr || (!administrator && !SameSid(user, owner))) {
    trust = Trust::kNotOwn;
  } else if (othersMayWrite) {
    trust = Trust::kOthersMayWrite;
  }
  ::LocalFree(descriptor);
  facts.trust = trust;
  facts.owner = whose;
  facts.othersMayRead = othersMayRead;
  facts.othersMayWrite = othersMayWrite;
  return true;
}

}  // namespace dsvalcpy::platform::windows
