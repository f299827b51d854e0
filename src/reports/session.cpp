/*
 * Binds a session to its database, which must outlive it.
 */
#include "reports/session.h"

namespace furlox {

Session::Session(Database& db) : Db(db) {}

}  // namespace furlox
