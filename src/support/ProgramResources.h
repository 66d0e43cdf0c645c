// Resources that both programs carry, as numbers that their resource scripts
// and their code read alike: the icon and the default HostSwitch.ini (a
// resource of its own type and name).
#pragma once

#define IDR_MAINFRAME 128
#define HS_CONFIG_RESOURCE_TYPE 30000
#define HS_CONFIG_RESOURCE_NAME 15000
