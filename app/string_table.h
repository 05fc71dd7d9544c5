// The program's string resources, by id.
#pragma once

#include <string_view>

// Shown when the sockets cannot be started.
constexpr unsigned IDS_SOCKET_INIT_FAILED = 103;

// The string with that id; empty when there is none.
std::u16string_view LoadStringResource(unsigned id);
