// VandrelService [<Meta .../>]: the service behind the virtual serial port. The optional argument sets
// language, message form, configuration file name and console input; the configuration file lies
// beside the program.
#include "service_frame/ServiceMain.h"
#include "vandrelservice/VandrelService.h"

int main(int argc, char** argv) {
    return ServiceMain<VandrelService>::main(argc, argv, {"VandrelService", ""});
}
