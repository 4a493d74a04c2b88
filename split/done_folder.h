#pragma once

#include <string>

namespace orvandel {

/// Moves the source `source` (below the top input folder `top`) into the folder `done`, at the
/// same path below it, making the folders on the way; returns where it went. A name already
/// taken there is never replaced: the source takes the first free name with "-1", "-2", …
/// before its extension ("scan-1.jpg"). Within one file system the source is linked under its
/// new name and then unlinked, so a kill between the two leaves it in both places and loses
/// nothing; across file systems it is copied, synced, and then unlinked. Fails with "Cannot
/// create file %s" and the cause.
std::string MoveToDone(const std::string& source, const std::string& top, const std::string& done);

}  // namespace orvandel
