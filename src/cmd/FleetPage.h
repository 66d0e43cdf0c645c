// The fleet report as one HTML page in Japanese that an administrator opens
// from the share by double-click: the counts per state at the top, then one
// row per PC, failed PCs first, each with its code's meaning and a link to
// its operation log. The page needs nothing but itself (no script, no font
// or style from elsewhere). Every text that comes from the records is
// escaped, so that nothing a PC writes can become markup.
#pragma once

#include <string>
#include <vector>

#include "cmd/FleetRecords.h"

namespace fleet {

struct PageContext {
  std::string folder;   // the folder of the records, as given
  std::string madeAt;   // when the report was made, "YYYY-MM-DD hh:mm:ss"
  std::string logBase;  // what comes before a log's name in its link (LogLinkBase)
};

// The page, UTF-8. False when a text cannot be converted.
bool FleetPage(const std::vector<PcResult>& results, const PageContext& context, std::string& utf8);

// What comes before a log's name in its link on a page at `pagePath`: "" when
// the page lies in the folder of the records (links relative to the page, so
// the folder may be copied elsewhere whole), else the folder's full path as a
// file URL ending in '/'. 0 or the error of making a full path.
DWORD LogLinkBase(const std::string& folder, const std::string& pagePath, std::string& base);

}  // namespace fleet
