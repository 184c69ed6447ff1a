/*
 * Reads a connected gateway's whole configuration into the link's model in ten acknowledged steps,
 * then copies the results into the project configuration. Steps::Run sends one request at a time
 * through the link and awaits the reply before sending the next. It stops at the first request
 * that goes unanswered and records what failed in UploadOutcome. The Apply functions run
 * afterwards: they copy the uploaded device table and memory-map lists into both the gateway image
 * and the project.
 */
#include "link/Upload.h"

#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "model/ProjectConfig.h"

namespace {

// The allocation-byte bit that marks each of the ConnectionsPerDevice connections as present, by
// connection index.
constexpr uint8_t AllocBits[ConnectionsPerDevice] = {0x02, 0x04, 0x10, 0x20};

// The steps read into the link's model.
class Steps {
public:
    Steps(GatewayLink &link, const UploadCallbacks &cb)
        : link(link), cb(cb), Link(*link.Model().Link), Project(*link.Model().Project),
          Gateway(*link.Model().Gateway) {}

    // One acknowledged request of step `step`.
    Task<bool> Ask(int step, const char *what, QByteArray frame, int16_t pending) {
        // Progress moves once per request, before the request is sent.
        if (cb.Advance) cb.Advance();
        const RequestResult result = co_await link.ExchangeAsync(frame, pending, UploadTimeoutMs);
        if (result == RequestResult::Replied) co_return true;
        // A failed request leaves ErrorNumber at 0; only the count check below sets a number.
        outcome.Description = QString("Step %1: no valid reply to the %2 request within %3 ms.")
                                  .arg(step)
                                  .arg(what)
                                  .arg(UploadTimeoutMs);
        co_return false;
    }

    // Reads a memory-map list chunk by chunk. ChunkFirstIndex and ChunkEntryCount in the link
    // state describe the chunk in flight. A count of 0 sends nothing and succeeds.
    Task<bool> Chunks(int step, int count, bool input) {
        Link.ChunkFirstIndex = 0;
        int chunk = 0;
        for (int n = count; n > 0; n -= MemCmdEntriesPerChunk, ++chunk) {
            // Full chunks first; the last chunk asks for the remainder n once fewer than 31
            // entries are left.
            const int entries = n < 31 ? n : MemCmdEntriesPerChunk;
            Link.ChunkEntryCount = static_cast<uint16_t>(entries);
            const QByteArray frame =
                input ? Frames::ReadInputMemCmdChunk(Project.NetId, chunk, entries)
                      : Frames::ReadOutputMemCmdChunk(Project.NetId, chunk, entries);
            const bool ok = co_await Ask(step, input ? "input memory map" : "output memory map",
                                         frame, input ? WaitInputMemCmds : WaitOutputMemCmds);
            if (!ok) co_return false;
            // Moves the stored start index on by one full chunk after each acknowledged chunk.
            Link.ChunkFirstIndex += MemCmdEntriesPerChunk;
        }
        co_return true;
    }

    Task<UploadOutcome> Run() {
        // A reference, so each later request reads the NetId the model holds at that moment rather
        // than a copy taken before step 2.
        const uint8_t &net = Project.NetId; // known from step 2 on
        bool ok = co_await Ask(1, "Modbus version", Frames::ReadModbusVersion(), WaitModbusVersion);
        if (ok)
            ok = co_await Ask(2, "system information", Frames::ReadSystemInfo(), WaitSystemInfo);
        // The loop bound is read from the model on every pass, so it uses whatever port count the
        // model holds after step 2.
        for (int port = 1; ok && port <= Project.TotalComPort; ++port)
            ok = co_await Ask(3, "COM port setting", Frames::ReadComPortSetting(port),
                              WaitComPortInfo);
        if (ok)
            ok = co_await Ask(4, "module status", Frames::ReadModuleStatus(net), WaitModuleStatus);
        if (ok)
            ok = co_await Ask(5, "allocation table", Frames::ReadAllocationTable(net),
                              WaitAllocationTable);
        if (ok)
            ok = co_await Ask(6, "input memory-map count", Frames::ReadInputMemCmdCount(net),
                              WaitInputMemCmdCount);
        if (ok)
            ok = co_await Ask(7, "output memory-map count", Frames::ReadOutputMemCmdCount(net),
                              WaitOutputMemCmdCount);
        if (!ok) co_return outcome;
        const int inCount = Gateway.UploadedInputMemCmdCount;
        const int outCount = Gateway.UploadedOutputMemCmdCount;
        // The lists hold 100 entries; a larger count cannot be read safely.
        if (inCount < 0 || inCount > MaxMemCmds || outCount < 0 || outCount > MaxMemCmds) {
            outcome.ErrorNumber = 9;
            outcome.Description =
                QString("The gateway reports %1 input and %2 output memory-map entries; "
                        "at most %3 each can be read.")
                    .arg(inCount)
                    .arg(outCount)
                    .arg(MaxMemCmds);
            co_return outcome;
        }
        // The count of further requests depends on the two list lengths, so the maximum is set
        // only now.
        if (cb.SetMaximum) cb.SetMaximum(75 + inCount + outCount);
        for (int mac = 0; mac < MaxDevices; ++mac) {
            // Progress moves for each MAC ID, including empty ones that are skipped, so the step
            // always counts MaxDevices.
            if (cb.Advance) cb.Advance();
            if (Gateway.GatewayAllocChoice[mac] == EmptyMacId) continue;
            // Set before the request so the device the status reply belongs to is recorded in the
            // link state.
            Link.StatusDeviceMac = static_cast<uint16_t>(mac);
            const RequestResult result = co_await link.ExchangeAsync(
                Frames::ReadDeviceStatus(net, mac), WaitDeviceStatus, UploadTimeoutMs);
            if (result != RequestResult::Replied) {
                outcome.Description =
                    QString("Step 8: no valid status reply for the device at MAC ID %1 within "
                            "%2 ms.")
                        .arg(mac)
                        .arg(UploadTimeoutMs);
                co_return outcome;
            }
        }
        ok = co_await Chunks(9, inCount, true);
        if (ok) ok = co_await Chunks(10, outCount, false);
        if (!ok) co_return outcome;
        outcome.Ok = true;
        co_return outcome;
    }

private:
    GatewayLink &link;
    const UploadCallbacks &cb;
    LinkState &Link;
    ProjectConfig &Project;
    GatewayImage &Gateway;
    UploadOutcome outcome;
};

} // namespace

Task<UploadOutcome> RunUploadStepsAsync(GatewayLink &link, const UploadCallbacks &cb) {
    // Steps lives in this coroutine's frame, so the references it holds stay valid across every
    // await in Run.
    Steps steps(link, cb);
    UploadOutcome outcome = co_await steps.Run();
    co_return outcome;
}

UploadOutcome RunUploadSteps(GatewayLink &link, const UploadCallbacks &cb) {
    return RunSync(RunUploadStepsAsync(link, cb));
}

void ApplyUploadedDevices(const std::function<void(uint8_t mac)> &addNode) {
    // The no-argument form works on the global image and configuration.
    ApplyUploadedDevices(Gateway, Project, addNode);
}

// These two take the image and the configuration under the names of the
// globals they serve for going online.
void ApplyUploadedDevices(GatewayImage &Gateway, ProjectConfig &Project,
                          const std::function<void(uint8_t mac)> &addNode) {
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const uint8_t alloc = Gateway.GatewayAllocChoice[mac];
        if (alloc == EmptyMacId) continue;
        // The MAC ID and the allocation byte are written into both the uploaded copy and the
        // project copy.
        for (DeviceEntry *d : {&Gateway.UploadedDevices[mac], &Project.Devices[mac]}) {
            d->MacId = static_cast<uint8_t>(mac);
            d->AllocateChoiceByte = alloc;
        }
        for (int j = 0; j < ConnectionsPerDevice; ++j) {
            // Connections whose bit is clear keep whatever they held before.
            if (!(alloc & AllocBits[j])) continue;
            // Status records for connections are indexed from 1, so connection j reads slot j + 1.
            const ConnStatusRecord &s = Gateway.ConnStatus[mac][j + 1];
            IoConnection c;
            // A size below 1 counts as no data and no entry. Produced 8 with consumed 0 gives
            // input 8 with 1 entry, output 0, and EntryCount 1.
            c.InputSize = s.ProducedSize >= 1 ? s.ProducedSize : 0;
            c.InputEntryCount = s.ProducedSize >= 1 ? 1 : 0;
            c.InputOffset = 0;
            c.OutputSize = s.ConsumedSize >= 1 ? s.ConsumedSize : 0;
            c.OutputEntryCount = s.ConsumedSize >= 1 ? 1 : 0;
            c.OutputOffset = 0;
            c.PacketRate = s.ExpectedPacketRate;
            c.EntryCount = c.InputEntryCount + c.OutputEntryCount;
            Gateway.UploadedDevices[mac].Connections[j] = c;
            Project.Devices[mac].Connections[j] = c;
        }
        // Called only once the device and its connections are filled in, in rising MAC order.
        if (addNode) addNode(static_cast<uint8_t>(mac));
    }
}

void ApplyUploadedMemCmds() {
    ApplyUploadedMemCmds(Gateway, Project);
}

void ApplyUploadedMemCmds(const GatewayImage &Gateway, ProjectConfig &Project) {
    // A count of 0 leaves the project's list as it was. A larger count is stored as given, but at
    // most MaxMemCmds entries are copied.
    if (Gateway.UploadedInputMemCmdCount != 0) {
        Project.InputMemCmdCount = Gateway.UploadedInputMemCmdCount;
        for (int i = 0; i < Project.InputMemCmdCount && i < MaxMemCmds; ++i)
            Project.InputMemCmds[i] = Gateway.UploadedInputMemCmds[i];
    }
    if (Gateway.UploadedOutputMemCmdCount != 0) {
        Project.OutputMemCmdCount = Gateway.UploadedOutputMemCmdCount;
        for (int i = 0; i < Project.OutputMemCmdCount && i < MaxMemCmds; ++i)
            Project.OutputMemCmds[i] = Gateway.UploadedOutputMemCmds[i];
    }
}
