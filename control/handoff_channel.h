// The single-instance hand-off channel: a named mutex, a loopback listener
// whose port lies in the port file, and length-prefixed UTF-16 messages.
#pragma once
