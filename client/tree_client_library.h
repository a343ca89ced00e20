#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "client/directory_buffer.h"
#include "client/tree.h"
#include "directory/client_library.h"
#include "platform/file_descriptors.h"

namespace dsvalcpy::client {

// Opens the tree that a started client works on (a store, a server, a tree in memory).
// Returns 0 and the tree, or the code NWCallsInit reports.
using TreeOpener = std::function<ResultCode(std::unique_ptr<Tree>& tree)>;

// The directory client library over a Tree. The tree is opened by NWCallsInit and stays
// open for the library's life. Contexts and buffers are handed out by number and never
// handed out again once released, so a stale handle is always refused. Buffers are
// DirectoryBuffers: their layout is documented in directory_buffer.h.
//
// Order of use: nothing but NWCallsInit and NWQueryLocale before the client is started
// (kClientNotStarted); no context before the Unicode tables are loaded
// (kUnicodeTablesNotLoaded). NWDSRead takes only information type 1 and only the attributes
// named in its request (allAttributes 0); NWDSModifyObject takes only a first call
// (iteration handle -1, no more iterations to come).
class TreeClientLibrary final : public directory::ClientLibrary {
 public:
  // Country code and code page that NWQueryLocale reports: names and values pass as the
  // bytes they are, which here are UTF-8.
  static constexpr std::int32_t kCountryCode = 1;
  static constexpr std::int32_t kCodePage = 65001;

  explicit TreeClientLibrary(TreeOpener opener);
  TreeClientLibrary(const TreeClientLibrary&) = delete;
  TreeClientLibrary& operator=(const TreeClientLibrary&) = delete;

  // The descriptor operations for this library's stream handles: those of the opened tree.
  // Before a tree is open every operation fails (-1). The command gets these as its
  // platform's descriptors.
  [[nodiscard]] platform::FileDescriptors& Descriptors() { return descriptors_; }

  [[nodiscard]] ResultCode NWCallsInit(const void* reserved1, const void* reserved2) override;
  [[nodiscard]] ResultCode NWQueryLocale(directory::LocaleInfo& locale) override;
  [[nodiscard]] ResultCode NWInitUnicodeTables(std::int32_t countryCode,
                                               std::int32_t codePage) override;
  [[nodiscard]] ResultCode NWReleaseUnicodeTables() override;
  [[nodiscard]] ResultCode NWDSCreateContextHandle(directory::ContextHandle& context) override;
  [[nodiscard]] ResultCode NWDSReleaseContext(directory::ContextHandle context) override;
  [[nodiscard]] ResultCode NWDSAllocBuf(std::uint32_t size,
                                        directory::BufferHandle& buffer) override;
  [[nodiscard]] ResultCode NWDSReleaseBuf(directory::BufferHandle buffer) override;
  [[nodiscard]] ResultCode NWDSInitBuf(directory::ContextHandle context, std::uint32_t operation,
                                       directory::BufferHandle buffer) override;
  [[nodiscard]] ResultCode NWDSPutAttrName(directory::ContextHandle context,
                                           directory::BufferHandle buffer,
                                           const char* attributeName) override;
  [[nodiscard]] ResultCode NWDSReadObjectInfo(directory::ContextHandle context,
                                              const char* objectName, char* distinguishedName,
                                              directory::ObjectInfo& info) override;
  [[nodiscard]] ResultCode NWDSRead(directory::ContextHandle context, const char* objectName,
                                    std::uint32_t infoType, std::uint8_t allAttributes,
                                    directory::BufferHandle request, std::int32_t& iterationHandle,
                                    directory::BufferHandle reply) override;
  [[nodiscard]] ResultCode NWDSGetAttrCount(directory::ContextHandle context,
                                            directory::BufferHandle buffer,
                                            std::uint32_t& attributeCount) override;
  [[nodiscard]] ResultCode NWDSGetAttrName(directory::ContextHandle context,
                                           directory::BufferHandle buffer, char* attributeName,
                                           std::uint32_t& valueCount,
                                           std::uint32_t& syntaxId) override;
  [[nodiscard]] ResultCode NWDSComputeAttrValSize(directory::ContextHandle context,
                                                  directory::BufferHandle buffer,
                                                  std::uint32_t syntaxId,
                                                  std::uint32_t& size) override;
  [[nodiscard]] ResultCode NWDSGetAttrVal(directory::ContextHandle context,
                                          directory::BufferHandle buffer, std::uint32_t syntaxId,
                                          void* value) override;
  [[nodiscard]] ResultCode NWDSPutChange(directory::ContextHandle context,
                                         directory::BufferHandle buffer, std::uint32_t changeKind,
                                         const char* attributeName) override;
  [[nodiscard]] ResultCode NWDSPutAttrVal(directory::ContextHandle context,
                                          directory::BufferHandle buffer, std::uint32_t syntaxId,
                                          const void* value) override;
  [[nodiscard]] ResultCode NWDSModifyObject(directory::ContextHandle context,
                                            const char* objectName, std::int32_t& iterationHandle,
                                            std::uint8_t moreIterations,
                                            directory::BufferHandle changes) override;
  [[nodiscard]] ResultCode NWDSOpenStream(directory::ContextHandle context, const char* objectName,
                                          const char* attributeName, std::uint32_t mode,
                                          directory::StreamHandle& handle) override;

 private:
  // Forwards to the opened tree's descriptors.
  class TreeDescriptors final : public platform::FileDescriptors {
   public:
    explicit TreeDescriptors(const std::unique_ptr<Tree>& tree) : tree_(tree) {}
    [[nodiscard]] platform::Descriptor OpenOsfHandle(directory::StreamHandle handle,
                                                     int flags) override;
    [[nodiscard]] std::int32_t FileLength(platform::Descriptor descriptor) override;
    [[nodiscard]] std::int32_t Read(platform::Descriptor descriptor, void* buffer,
                                    std::uint32_t count) override;
    [[nodiscard]] std::int32_t ChangeSize(platform::Descriptor descriptor,
                                          std::int32_t size) override;
    [[nodiscard]] std::int32_t Write(platform::Descriptor descriptor, const void* buffer,
                                     std::uint32_t count) override;
    [[nodiscard]] std::int32_t Close(platform::Descriptor descriptor) override;

   private:
    const std::unique_ptr<Tree>& tree_;
  };

  // 0 when the client is started and `context` is a live context handle.
  [[nodiscard]] ResultCode CheckContext(directory::ContextHandle context) const;
  // CheckContext, then the live buffer behind `handle`.
  [[nodiscard]] ResultCode FindBuffer(directory::ContextHandle context,
                                      directory::BufferHandle handle, DirectoryBuffer*& buffer);

  TreeOpener opener_;
  std::unique_ptr<Tree> tree_;
  TreeDescriptors descriptors_{tree_};
  bool unicodeTablesLoaded_ = false;
  std::set<directory::ContextHandle> contexts_;
  std::map<directory::BufferHandle, std::unique_ptr<DirectoryBuffer>> buffers_;
  std::uint32_t nextContext_ = 1;
  std::uint32_t nextBuffer_ = 1;
  // The buffer the tree's last modify came from (0: none, or unknown).
  directory::BufferHandle lastModifyBuffer_ = 0;
};

}  // namespace dsvalcpy::client
