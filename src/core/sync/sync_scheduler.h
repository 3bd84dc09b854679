#pragma once

namespace braskfin {

// Whatever can be asked for a debounced sync after a local write (the sync controller in the app).
class SyncScheduler {
public:
    virtual ~SyncScheduler() = default;
    virtual void scheduleSync() = 0;
};

} // namespace braskfin
