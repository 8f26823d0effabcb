// Ties a child's life to this program's: a small process of ours (the tether) waits on the
// child's pidfd and on a pipe whose write end only this program holds. When the program ends in
// any way (kill -9 included) the kernel closes that end, and the tether ends the child.
//
// PR_SET_PDEATHSIG cannot do this for xray: the kernel clears it when the child executes a file
// with capabilities (the one-time setup gives xray cap_net_admin), and it fires when the forking
// thread ends rather than the program.
#pragma once

#include <sys/types.h>

namespace process_tether {

// Forks the tether for the child whose pidfd is `child_exit_fd` (readable once the child has
// ended). When the program ends first, the tether sends the child SIGTERM, and SIGKILL after
// kTermGraceMs; it ends by itself as soon as the child has ended. The tether is a child of ours
// to collect; -1 when it could not be made (no pidfd, no pipe, fork failed).
pid_t Tether(int child_exit_fd);

inline constexpr int kTermGraceMs = 2000;

}  // namespace process_tether
