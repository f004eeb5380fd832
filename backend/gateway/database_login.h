#pragma once

#include <QString>

class PgConnection;

// The gateway never works as the owner of the schema: it logs in as `authenticator` (which may
// only switch to the request roles and call the gateway's own functions), with a password the
// installation made.
namespace database_login {

// The owner's conninfo with the user and password of the gateway's login.
QString gatewayConninfo(const QString &ownerConninfo, const QString &password);
// Sets the login's password (sent as a SCRAM verifier, never in the clear); throws PgError.
void setGatewayPassword(PgConnection &owner, const QString &password);

}  // namespace database_login
