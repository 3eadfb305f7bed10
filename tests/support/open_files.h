// What this process holds open, for tests that a file is let go once its work is done, and what
// it has read, for tests of how much of a file a piece of work reads.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Targets of this process's open descriptors, e.g. "/tmp/x/IMG-0A1B2C3D.tmp (deleted)".
std::vector<std::string> OpenFiles();

// How many of this process's descriptors are open on File (named by any path to it).
int DescriptorsOpenOn(const std::string& File);

// Bytes this process has read so far, every thread's (the kernel's count of read() and its kin),
// or -1 where the kernel does not say.
long long BytesRead();

}  // namespace testsupport
