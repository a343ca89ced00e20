#include "store/store_opener.h"

#include <memory>
#include <utility>

#include "store/store.h"

namespace dsvalcpy::store {

client::TreeOpener StoreOpener(StoreEnvironment environment) {
  return [environment = std::move(environment)](std::unique_ptr<client::Tree>& tree) {
    StoreLocation location;
    ResultCode code = ResolveStoreLocation(environment, location);
    if (code != directory::kSuccess) return code;
    std::unique_ptr<Store> store;
    code = Store::Open(location.path, store);
    if (code == directory::kSuccess) tree = std::move(store);
    return code;
  };
}

}  // namespace dsvalcpy::store
