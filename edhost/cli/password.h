// SPDX-License-Identifier: Apache-2.0
// The password a database server asks for, asked of the person at the
// terminal as psql asks for it.
#ifndef EDHOST_CLI_PASSWORD_H
#define EDHOST_CLI_PASSWORD_H

#include <string>

namespace edhost {

// When standard input is a terminal: "Password for user ROLE: " on the
// terminal (/dev/tty), one line read from it without echo. False, asking
// nothing, without a terminal; false too at end of input.
bool askPasswordAtTerminal(const std::string &role, std::string *password);

}  // namespace edhost

#endif
