/*
 * Builds this machine's checks for whether a folder can be written, an address listened on and a
 * host name resolved. Each check returns empty text when nothing is wrong, and otherwise a
 * readable description of the failure.
 */
#include "app/SettingsReport.h"

#include "gateway/base/Errors.h"
#include "gateway/base/ReadableText.h"
#include "gateway/platform/FileSystem.h"
#include "gateway/platform/SocketPlatform.h"

using namespace gateway;

namespace app {

MachineChecks thisMachine()
{
    MachineChecks checks;
    checks.folderTrouble = [](const std::string& folder) { return folderWriteTrouble(folder); };
    checks.addressTrouble = [](const IpAddress& address) -> std::string {
        try {
            if (std::optional<SystemReason> refusal = listenRefusal(address)) {
                // A refusal given as a system reason is wrapped in a socket error, so it is
                // described the same way as a thrown failure.
                return describeFailure(EIdSocketError(refusal->number, std::move(refusal->text)));
            }
        } catch (const std::exception& failure) {
            return describeFailure(failure);
        }
        return {};
    };
    checks.hostTrouble = [](const std::string& host) -> std::string {
        try {
            resolveIPv4(host);
        } catch (const std::exception& failure) {
            return describeFailure(failure);
        }
        return {};
    };
    return checks;
}

} // namespace app
