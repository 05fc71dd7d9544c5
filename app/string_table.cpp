/*
 * Maps a string id to its text; an unknown id gives an empty view.
 */
#include "app/string_table.h"

std::u16string_view LoadStringResource(unsigned id) {
  switch (id) {
    case IDS_SOCKET_INIT_FAILED: return u"Windows 通信端口初始化失败。";
    default: return {};
  }
}
