/*
 * Tells whether a process runs as this process's account: it copies the TokenUser record of each
 * process's token into a byte buffer and compares the two SIDs.
 */
#include <windows.h>

#include <vector>

#include "platform/win32/process_user.h"

namespace platform::win32 {

namespace {

// The account a process runs as, copied out of its token.
bool AccountOf(HANDLE process, std::vector<unsigned char>& user) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // This first call only reports the size the record needs; a reported size of zero leaves the
  // account unknown.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  bool ok = false;
  if (size > 0) {
    user.assign(size, 0);
    ok = GetTokenInformation(token, TokenUser, user.data(), size, &size) != FALSE;
  }
  CloseHandle(token);
  return ok;
}

}  // namespace

bool IsProcessOfThisUser(std::uint32_t pid) {
  if (pid == GetCurrentProcessId()) return true;
  if (pid == 0 || pid == 4) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  std::vector<unsigned char> theirs, ours;
  const bool known = AccountOf(process, theirs) && AccountOf(GetCurrentProcess(), ours);
  CloseHandle(process);
  // The SIDs point into the two buffers, so both vectors must still be alive here.
  return known && EqualSid(reinterpret_cast<TOKEN_USER*>(theirs.data())->User.Sid,
                           reinterpret_cast<TOKEN_USER*>(ours.data())->User.Sid);
}

}  // namespace platform::win32
