// The web page's virtual PC has no disk: its DOS starts with no files.
#include "platform/host/file_store.h"

namespace vpc {

std::shared_ptr<FileStore> defaultFileStore() {
    return std::make_shared<MemoryFileStore>();
}

}   // namespace vpc
