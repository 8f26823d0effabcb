// What the internet watchdog reads from the route helper's state files on this machine: prints
// "interface NAME", "absent" when there is no state file, or "refused: REASON".
#include <exception>
#include <iostream>

#include "app/platform/physical_network.h"

int main() {
    namespace physical_network = vorn::platform::physical_network;
    try {
        const auto name =
            physical_network::recordedPhysicalInterface(physical_network::kRouteStateFile);
        std::cout << (name ? "interface " + *name : "absent") << "\n";
    } catch (const std::exception& error) {
        std::cout << "refused: " << error.what() << "\n";
    }
    return 0;
}
