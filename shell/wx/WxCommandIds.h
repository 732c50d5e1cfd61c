// The toolkit takes menu, tool and window ids below 32767 only, while the commands keep their
// numbers (32771 to 61514). Menus, tools and accelerators carry the command less 30000; the
// frame turns it back before routing. Nothing of ours or the toolkit's uses ids in between.
#pragma once

constexpr int kVxWxIdOffset = 30000;
constexpr int VxWxId(int command) { return command - kVxWxIdOffset; }
constexpr int VxCommandFromWxId(int id) { return id + kVxWxIdOffset; }
