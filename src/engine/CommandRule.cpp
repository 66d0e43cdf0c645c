// CCommand's face of the replacement rule, the check of a line's field count
// and of a new text's length.
#include "engine/Command.h"
#include "engine/ReplaceRule.h"
#include "support/TarnLog.h"

int CCommand::SplitString(const CString& text, CStringArray& pieces, const CString& separator) {
  return rule::SplitString(text, pieces, separator);
}

CString CCommand::JoinString(const CStringArray& pieces, char separator) {
  return rule::JoinString(pieces, separator);
}

BOOL CCommand::ReplaceServerName(CString& token) {
  return rule::ReplaceServerName(token, m_serverName) ? TRUE : FALSE;
}

// The count includes the command word in fields[0]: ChangeConf asks for 5 before it reads
// fields[4], so a line of 4 is logged and refused. Ask before indexing.
bool CCommand::HasFields(const CStringArray& fields, size_t needed, const char* handler) const {
  if (fields.size() >= needed) return true;
  // %u takes an unsigned int, and size_t is wider in a 64-bit build, hence the casts.
  LOG_ERROR("コマンド不正 項目不足(%s 必要:%u 指定:%u)", handler, static_cast<unsigned>(needed),
            static_cast<unsigned>(fields.size()));
  return false;
}

// A length equal to `largest` still passes; the caller chooses the code to return on false.
bool CCommand::FitsTarget(size_t length, size_t largest, const char* handler, const char* where) const {
  if (length <= largest) return true;
  LOG_ERROR("置換後の値が長すぎるため変更しない(%s %s) 長さ:%u 上限:%u", handler, where,
            static_cast<unsigned>(length), static_cast<unsigned>(largest));
  return false;
}
