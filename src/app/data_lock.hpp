#pragma once

#include <filesystem>
#include <memory>

#include "base/result.hpp"

namespace skelvan::app {

// An exclusive, process-lifetime lock on a data folder, so that two
// processes never run engines on the same resume files (the desktop hands a
// second start over to the first one before it gets here; a second headless
// start would otherwise corrupt session_data). The operating system drops
// the lock when the process ends, crash included.
class DataFolderLock {
public:
    virtual ~DataFolderLock() = default;

    // Error text when another process holds the folder. When the lock file
    // cannot even be created (e.g. the folder cannot be made) no lock is
    // taken and a null lock is returned: the engine then reports the real
    // problem.
    static Result<std::unique_ptr<DataFolderLock>> acquire(const std::filesystem::path& data_dir);
};

}  // namespace skelvan::app
