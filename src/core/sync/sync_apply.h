#pragma once

#include "wire/sync_envelope.h"

namespace braskfin {

class DbConnection;

// Stores every received row that wins against the local one (last writer wins, but an unsent local edit newer
// than the server's version stays), in list order, as confirmed: not pending. Runs inside the caller's transaction.
void applyReceivedChanges(DbConnection &connection, const wire::Changes &changes);

} // namespace braskfin
