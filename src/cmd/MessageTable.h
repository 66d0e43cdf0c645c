// The message tables of HostSwitchCmd (MessageTables.cpp), one a language;
// cmd/Messages.h reads them.
#pragma once

#include <cstddef>

#include "cmd/Messages.h"

namespace cmd {

struct MessageEntry {
  Msg id;
  const char* text;
};

struct MessageTable {
  const MessageEntry* entries;
  std::size_t size;
};

MessageTable EnglishMessages();
MessageTable JapaneseMessages();

}  // namespace cmd
