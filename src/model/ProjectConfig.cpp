/*
 * Defines the single process-wide configuration, diagram state and gateway image that the header
 * declares.
 */
#include "model/ProjectConfig.h"

ProjectConfig Project;
DiagramState Diagram;
GatewayImage Gateway;
