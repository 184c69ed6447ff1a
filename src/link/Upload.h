#pragma once
// The ten-step upload that reads a gateway's whole configuration after the
// gateway link has connected, and the application of what it read.

#include "platform/Task.h"

#include <QString>
#include <functional>

class GatewayLink;
struct GatewayImage;
struct ProjectConfig;

struct UploadCallbacks {
    std::function<void()> Advance;       // one request sent (progress + 1)
    std::function<void(int)> SetMaximum; // step 8 knows the real amount of work
};

struct UploadOutcome {
    bool Ok = false;
    int ErrorNumber = 0; // shown after "Error #"
    QString Description; // what failed, for the user
};

// Steps 1..10, read into the link's model. Stops at the first request that
// is not answered in time.
UploadOutcome RunUploadSteps(GatewayLink &link, const UploadCallbacks &cb);
Task<UploadOutcome> RunUploadStepsAsync(GatewayLink &link, const UploadCallbacks &cb);

// Copies the uploaded device table into UploadedDevices and Devices and
// calls addNode for every device the gateway reported, in MAC ID order.
void ApplyUploadedDevices(const std::function<void(uint8_t mac)> &addNode);
// The same from and into the image and configuration given.
void ApplyUploadedDevices(GatewayImage &image, ProjectConfig &config,
                          const std::function<void(uint8_t mac)> &addNode);

// Copies the uploaded memory-map lists whose count is not 0.
void ApplyUploadedMemCmds();
void ApplyUploadedMemCmds(const GatewayImage &image, ProjectConfig &config);
