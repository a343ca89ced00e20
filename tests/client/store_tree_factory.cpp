// The SQLite store as one more tree of the contract suite: a fresh store in a folder of its
// own for each test, seeded through the same load that dstree uses.

#include <gtest/gtest.h>

#include <memory>

#include "platform/system_platform.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "tests/client/tree_factories.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::client::testing_trees {
namespace {

class StoreUnderTest final : public TreeUnderTest {
 public:
  explicit StoreUnderTest(const TreeSeed& seed) {
    const std::string path = folder_ / "tree.db";
    EXPECT_EQ(store::Store::Create(files, path, false), 0);
    EXPECT_EQ(store::Store::Open(files, path, store_), 0);
    if (!store_) return;
    store::TreeContent content;
    content.context = seed.defaultContext;
    for (const SeedAttribute& attribute : seed.schema) {
      content.schema.push_back({attribute.name, attribute.syntaxId});
    }
    for (const SeedObject& object : seed.objects) {
      content.objects.push_back({object.distinguishedName, object.baseClass, {}});
    }
    std::string problem;
    EXPECT_EQ(store::StoreAdmin(*store_).Load(content, problem), 0) << problem;
  }
  Tree& tree() override { return *store_; }
  bool ready() const { return store_ != nullptr; }

 private:
  platform::SystemFileSystem files;
  testing_store::TempFolder folder_;
  std::unique_ptr<store::Store> store_;
};

}  // namespace

TreeFactory StoreTreeFactory() {
  return {"Store", kEveryCapability, [](const TreeSeed& seed) -> std::unique_ptr<TreeUnderTest> {
            auto made = std::make_unique<StoreUnderTest>(seed);
            if (!made->ready()) return nullptr;
            return made;
          }};
}

}  // namespace dsvalcpy::client::testing_trees
