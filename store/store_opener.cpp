/*
 * Defers finding and opening the store until the returned callable runs, and does both afresh on
 * each call.
 */
#include "store/store_opener.h"

#include <memory>
#include <utility>

#include "store/store.h"

namespace dsvalcpy::store {

client::TreeOpener StoreOpener(StoreEnvironment environment, platform::FileSystem& files,
                               StoreProblem* problem) {
  return
      [environment = std::move(environment), &files, problem](std::unique_ptr<client::Tree>& tree) {
        StoreLocation location;
        ResultCode code = ResolveStoreLocation(environment, location);
        // Returns before Store::Open resets `problem`, so it keeps whatever it held.
        if (code != directory::kSuccess) return code;
        std::unique_ptr<Store> store;
        code = Store::Open(files, location.path, store, problem);
        // On failure the caller's `tree` stays as it was.
        if (code == directory::kSuccess) tree = std::move(store);
        return code;
      };
}

}  // namespace dsvalcpy::store
