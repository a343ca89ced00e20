// The trees of the contract suite in the Windows build: the store alone. The memory tree's
// streams are Linux memory files (memfd), and there is no LDAP tree on Windows.

#include <utility>

#include "tests/client/tree_factories.h"

namespace dsvalcpy::client::testing_trees {

std::vector<TreeFactory> TreeFactories() { return {StoreTreeFactory()}; }

std::vector<TreeFactory> TreeFactoriesHolding(Capabilities needed) {
  std::vector<TreeFactory> holding;
  for (TreeFactory& factory : TreeFactories()) {
    if ((factory.holds & needed) == needed) holding.push_back(std::move(factory));
  }
  return holding;
}

}  // namespace dsvalcpy::client::testing_trees
