/*
 * Copies provider, database, credentials and options from an existing connection into a new,
 * unopened connection object.
 */
#include "ui/UConnectionClone.h"

namespace dalvera {

std::unique_ptr<TUniConnection> CloneConnection(const TUniConnection& source) {
    auto clone = std::make_unique<TUniConnection>(source.ProviderName());
    clone->Database = source.Database;
    clone->Username = source.Username;
    clone->Password = source.Password;
    for (const auto& [name, value] : source.Options()) clone->SetOption(name, value);
    return clone;
}

}  // namespace dalvera
