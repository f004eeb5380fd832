#pragma once

// Every HTTPS connection of the process verifies the server's chain and host name against the
// system's trust store and the shop server's certificate the installation names
// (`server_certificate`); one that does not verify fails. Applied by each of our ways out (the HTTP
// client, the realtime socket, the installer download) before their first connection rather than
// at start-up: setting it loads the TLS library and its configuration, which the first window
// does not need.
namespace tls_policy {

// Makes verification the default of every connection; later calls do nothing.
void ensureVerified();

}  // namespace tls_policy
