#pragma once

#include <string>

namespace orvandel {

/// Removes the temporary outputs that a process of this machine which no longer runs (a
/// killed run) left in `folder`. A folder that cannot be read is left alone: the writes into
/// it report what is wrong.
void RemoveLeftoverOutputs(const std::string& folder);

/// Whether names in `folder` that differ only in ASCII case name one file there, as on vfat,
/// exFAT and SMB shares. Found by creating a short-lived file; false when that cannot be done.
bool IgnoresCase(const std::string& folder);

}  // namespace orvandel
