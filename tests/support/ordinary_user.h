// Work done as a user who is not root. Tests and CI run as root, and root passes every check of
// a file's permissions, so what a read-only file or another user's folder refuses can only be
// seen from another user: the work runs in a forked child that, when the test runs as root,
// takes the identity of "nobody" before it starts. Files the child is to own are given to
// OrdinaryUser() first.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testsupport {

struct TOrdinaryUser {
  uid_t Uid;
  gid_t Gid;
};

// The user the child runs as: "nobody" under root, else the test's own user.
inline TOrdinaryUser OrdinaryUser() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  const passwd* Nobody = ::getpwnam("nobody");
  EXPECT_NE(Nobody, nullptr) << "no user \"nobody\" to run as";
  return Nobody ? TOrdinaryUser{Nobody->pw_uid, Nobody->pw_gid} : TOrdinaryUser{65534, 65534};
}

// Runs Work in a child as OrdinaryUser() and answers what Work answered (its text goes back
// through a pipe; gtest's checks do not cross the fork, so Work reports and the caller checks).
inline std::string RunAsOrdinaryUser(const std::function<std::string()>& Work) {
  const TOrdinaryUser User = OrdinaryUser();
  int Fds[2];
  if (::pipe(Fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Fds[0]);
    std::string Answer;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(User.Gid) != 0 || ::setuid(User.Uid) != 0 || ::geteuid() == 0))
      Answer = "could not leave root";
    else
      Answer = Work();
    size_t Put = 0;
    while (Put < Answer.size()) {
      const ssize_t N = ::write(Fds[1], Answer.data() + Put, Answer.size() - Put);
      if (N <= 0) break;
      Put += size_t(N);
    }
    ::_exit(Put == Answer.size() ? 0 : 1);
  }
  ::close(Fds[1]);
  std::string Answer;
  char Buffer[4096];
  for (ssize_t N; (N = ::read(Fds[0], Buffer, sizeof Buffer)) > 0;) Answer.append(Buffer, size_t(N));
  ::close(Fds[0]);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the child as another user ended with status " << Status;
  return Answer;
}

}  // namespace testsupport
