// Compile check of the collector interfaces the section writers are written against.
#include "collectors/ORU_Network.h"
#include "collectors/ORU_Processes.h"
#include "collectors/ORU_Security.h"
#include "collectors/QV_Services.h"
#include "collectors/Sorvik_AccountsNT.h"
#include "collectors/Sorvik_IPTypes.h"
#include "collectors/Sorvik_Shares.h"
