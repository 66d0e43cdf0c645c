#include "support/OwnFolder.h"

#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "os/Sys.h"
#include "support/ErrorText.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/NoCopy.h"
#include "support/PathCheck.h"
#include "support/WholeFile.h"

namespace {

// Owner: the Administrators group; access: SYSTEM and the Administrators
// group, passed on to every file and folder below; nothing inherited from
// the folder above.
constexpr char kOwnDescriptor[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// What lets an account change a file or folder: write or add to it, change
// its attributes, remove it or what it holds, or change who may.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

// Opens a file or a folder itself: a link is opened, not what it points to.
constexpr DWORD kOpenAsIs = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The own descriptor as the platform takes it, for one file or folder made.
class OwnDescriptor : NoCopy {
 public:
  OwnDescriptor() {
    if (!os::sys.ConvertStringSecurityDescriptorToSecurityDescriptorA(kOwnDescriptor, SDDL_REVISION_1,
                                                                        &m_attributes.lpSecurityDescriptor, nullptr)) {
      m_error = LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    }
  }
  ~OwnDescriptor() {
    if (m_attributes.lpSecurityDescriptor != nullptr) LocalFree(m_attributes.lpSecurityDescriptor);
  }

  DWORD Error() const { return m_error; }
  SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

 private:
  SECURITY_ATTRIBUTES m_attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  DWORD m_error = 0;
};

// "S-1-5-32-545", read from the SID's own fields.
std::string SidText(PSID sid) {
  const SID* s = static_cast<const SID*>(sid);
  unsigned long long authority = 0;
  for (BYTE byte : s->IdentifierAuthority.Value) authority = (authority << 8) | byte;
  std::string text = "S-" + std::to_string(s->Revision) + "-" + std::to_string(authority);
  for (BYTE i = 0; i < s->SubAuthorityCount; ++i) text += "-" + std::to_string(s->SubAuthority[i]);
  return text;
}

bool ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& information) {
  DWORD needed = 0;
  os::sys.GetTokenInformation(token, kind, nullptr, 0, &needed);
  if (needed == 0) return false;
  information.assign(needed, 0);
  return os::sys.GetTokenInformation(token, kind, information.data(), needed, &needed) != FALSE;
}

bool HoldsEnabledAdministrators(const std::vector<BYTE>& groupsInformation) {
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(groupsInformation.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if ((groups->Groups[i].Attributes & SE_GROUP_ENABLED) != 0 &&
        IsWellKnownSid(groups->Groups[i].Sid, WinBuiltinAdministratorsSid)) {
      return true;
    }
  }
  return false;
}

// The accounts that may own and change what HostSwitch keeps: SYSTEM, the
// Administrators group, and the account running the program when it acts as
// an administrator (what it makes may be its own, as on Windows without a
// split token).
class Administrators {
 public:
  bool MayOwn(PSID sid) { return IsAdministratorsOrSystem(sid) || IsRunningAdministrator(sid); }
  // An entry for whoever creates an object below grants nothing that its
  // creator did not hold already.
  bool MayChange(PSID sid) { return MayOwn(sid) || IsWellKnownSid(sid, WinCreatorOwnerSid); }

 private:
  static bool IsAdministratorsOrSystem(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
  }
  bool IsRunningAdministrator(PSID sid) {
    if (!m_read) ReadRunningAdministrator();
    return !m_user.empty() && EqualSid(sid, reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid);
  }
  void ReadRunningAdministrator() {
    m_read = true;
    HANDLE token = nullptr;
    if (!os::sys.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    std::vector<BYTE> groups;
    if (!ReadTokenInformation(token, TokenUser, m_user) || !ReadTokenInformation(token, TokenGroups, groups) ||
        !HoldsEnabledAdministrators(groups)) {
      m_user.clear();
    }
    CloseHandle(token);
  }

  bool m_read = false;
  std::vector<BYTE> m_user;  // TOKEN_USER of an administrator, else empty
};

bool GrantsToEveryone(BYTE aceType) {
  return aceType == ACCESS_ALLOWED_ACE_TYPE || aceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
}
bool GrantsByObjectType(BYTE aceType) {
  return aceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE || aceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
         aceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
}

Trust Verdict(Trust::Verdict verdict, std::string account = std::string()) {
  Trust trust;
  trust.verdict = verdict;
  trust.account = std::move(account);
  return trust;
}

Trust Unreadable(DWORD error) {
  Trust trust;
  trust.error = error;
  return trust;
}

// The entries of an access list, walked in place: every entry that grants a
// right to change must name an account of the administrators.
Trust CheckAccessList(const ACL* list, Administrators& administrators) {
  if (list == nullptr) return Verdict(Trust::Verdict::kOpenToOthers, "Everyone");
  const BYTE* entry = reinterpret_cast<const BYTE*>(list) + sizeof(ACL);
  const BYTE* end = reinterpret_cast<const BYTE*>(list) + list->AclSize;
  for (WORD i = 0; i < list->AceCount; ++i) {
    const auto* header = reinterpret_cast<const ACE_HEADER*>(entry);
    if (entry + sizeof(ACE_HEADER) > end || header->AceSize < sizeof(ACE_HEADER) || entry + header->AceSize > end) {
      return Unreadable(ERROR_INVALID_ACL);
    }
    const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((GrantsToEveryone(header->AceType) || GrantsByObjectType(header->AceType)) &&
        (allowed->Mask & kChangeRights) != 0) {
      // An entry for an object type names its account after the types: it is not read.
      if (GrantsByObjectType(header->AceType)) return Verdict(Trust::Verdict::kOpenToOthers, "?");
      PSID account = const_cast<DWORD*>(&allowed->SidStart);
      if (!administrators.MayChange(account)) return Verdict(Trust::Verdict::kOpenToOthers, SidText(account));
    }
    entry += header->AceSize;
  }
  return Verdict(Trust::Verdict::kTrusted);
}

// The check of an open file or folder.
Trust CheckHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!os::sys.GetFileInformationByHandle(handle, &information)) return Unreadable(LastErrorOr(ERROR_READ_FAULT));
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Verdict(Trust::Verdict::kLink);
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = os::sys.GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &list, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return Unreadable(rc);
  Administrators administrators;
  Trust trust = owner == nullptr                    ? Verdict(Trust::Verdict::kForeignOwner, "?")
                : !administrators.MayOwn(owner) ? Verdict(Trust::Verdict::kForeignOwner, SidText(owner))
                                                 : CheckAccessList(list, administrators);
  LocalFree(descriptor);
  return trust;
}

// A link where the path is: the handle of a link may show what it points to.
Trust CheckPathItself(const std::string& path) {
  DWORD error = 0, attributes = 0;
  switch (CheckPath(path.c_str(), &error, &attributes)) {
    case PathState::kMissing: {
      Trust trust = Verdict(Trust::Verdict::kMissing);
      trust.error = error;
      return trust;
    }
    case PathState::kUnknown: return Unreadable(error);
    default: break;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Verdict(Trust::Verdict::kLink);
  return Verdict(Trust::Verdict::kTrusted);
}

std::string WithoutLastBackslash(const std::string& folder) {
  return mbcs::EndsWithChar(folder, '\\') ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace

DWORD Trust::Code() const {
  switch (verdict) {
    case Verdict::kTrusted: return 0;
    case Verdict::kMissing: return ERROR_FILE_NOT_FOUND;
    case Verdict::kUnreadable: return error;
    default: return kUntrusted;
  }
}

std::string Trust::Reason() const {
  switch (verdict) {
    case Verdict::kTrusted: return "確認済み";
    case Verdict::kMissing: return "見つかりません";
    case Verdict::kLink: return "リンク(ジャンクション、シンボリックリンク、マウントポイント)です";
    case Verdict::kForeignOwner: return "所有者が管理者ではありません(" + account + ")";
    case Verdict::kOpenToOthers: return "管理者以外のアカウントに変更を許可しています(" + account + ")";
    default: break;
  }
  return "アクセス許可を確認できません " + HexCode(error);
}

DWORD OwnFolderPath(std::string& folder) {
  char data[MAX_PATH + 1] = {};
  const HRESULT hr = os::sys.SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data);
  if (FAILED(hr)) return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_PATH_NOT_FOUND;
  folder = mbcs::AddBackslash(data) + kOwnFolderName + "\\";
  return folder.size() < kLongestPath ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

Trust CheckTrust(const std::string& path) {
  const std::string itself = WithoutLastBackslash(path);
  const Trust atPath = CheckPathItself(itself);
  if (!atPath.Trusted()) return atPath;
  HANDLE handle = os::sys.CreateFileA(itself.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, kOpenAsIs,
                                      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Unreadable(LastErrorOr(ERROR_OPEN_FAILED));
  const Trust trust = CheckHandle(handle);
  CloseHandle(handle);
  return trust;
}

DWORD OpenOwnFolder(bool make, std::string& folder, Trust& trust) {
  if (DWORD rc = OwnFolderPath(folder)) return rc;
  trust = CheckTrust(folder);
  if (trust.verdict == Trust::Verdict::kMissing && make) {
    if (DWORD rc = MakeOwnFolder(WithoutLastBackslash(folder))) return rc;
    trust = CheckTrust(folder);
  }
  return trust.Trusted() ? 0 : trust.Code();
}

DWORD MakeOwnFolder(const std::string& path) {
  OwnDescriptor descriptor;
  if (descriptor.Error() != 0) return descriptor.Error();
  if (os::sys.CreateDirectoryA(WithoutLastBackslash(path).c_str(), descriptor.Attributes())) return 0;
  return LastErrorOr(ERROR_CANNOT_MAKE);
}

DWORD CreateOwnFile(OutputFile& file, const std::string& path, WriteMode mode) {
  OwnDescriptor descriptor;
  if (descriptor.Error() != 0) return descriptor.Error();
  return file.CreateNew(path, mode, descriptor.Attributes());
}

DWORD WriteOwnFile(const std::string& path, const std::string& bytes) {
  OutputFile file;
  if (DWORD rc = CreateOwnFile(file, path, WriteMode::kThrough)) return rc;
  return file.WriteThrough(bytes);
}

DWORD ReadOwnFile(const std::string& path, std::string& bytes, DWORD largest, Trust* trust) {
  Trust checked = CheckPathItself(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (checked.Trusted()) {
    handle = os::sys.CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    checked = handle == INVALID_HANDLE_VALUE ? Unreadable(LastErrorOr(ERROR_OPEN_FAILED)) : CheckHandle(handle);
  }
  if (trust != nullptr) *trust = checked;
  const DWORD rc = checked.Trusted() ? ReadOpenFile(handle, bytes, largest) : checked.Code();
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return rc;
}

DWORD AppendToOwnFile(OutputFile& file, const std::string& path, Trust* trust) {
  Trust checked = CheckPathItself(path);
  if (checked.Trusted()) {
    if (DWORD rc = file.OpenToAppend(path, WriteMode::kThrough)) return rc;
    checked = CheckHandle(file.Handle());
  }
  if (trust != nullptr) *trust = checked;
  if (checked.Trusted()) return 0;
  file.Close();
  return checked.Code();
}
