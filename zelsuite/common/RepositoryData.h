#pragma once

// One record of a dialog's last choices for a digital system; each dialog derives its own and keeps it
// in the system's Repository under the name of its class.
class RepositoryData {
public:
    RepositoryData();
    virtual ~RepositoryData();
};
