// What this process holds open, for tests that a file is let go once its work is done.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Targets of this process's open descriptors, e.g. "/tmp/x/IMG-0A1B2C3D.tmp (deleted)".
std::vector<std::string> OpenFiles();

// How many of this process's descriptors are open on File (named by any path to it).
int DescriptorsOpenOn(const std::string& File);

}  // namespace testsupport
