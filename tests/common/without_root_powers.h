// Root passes every permission check on files, so a folder without write permission stops only other
// users. A test of what a user meets there takes those powers away while it runs as root: from the calling
// thread for a while (ScopedWithoutFileOverride), or from a program a forked child is about to start
// (WithoutRootPowersAcrossExec). As any other user both do nothing.
#pragma once

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

class ScopedWithoutFileOverride {
 public:
  ScopedWithoutFileOverride() {
    if (::geteuid() != 0) return;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      reduced[capability / 32].effective &= ~(1u << (capability % 32));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ScopedWithoutFileOverride() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  ScopedWithoutFileOverride(const ScopedWithoutFileOverride&) = delete;
  ScopedWithoutFileOverride& operator=(const ScopedWithoutFileOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// In a forked child before exec: the program runs as root without root's capabilities, so the
// permission bits of files and folders apply to it as to their owner.
inline void WithoutRootPowersAcrossExec() {
  if (::geteuid() == 0) ::prctl(PR_SET_SECUREBITS, SECBIT_NOROOT);
}

}  // namespace testing_support
