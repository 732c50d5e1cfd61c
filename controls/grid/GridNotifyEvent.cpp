/*
 * Defines the event type that carries the grid's notify events.
 */
#include "controls/grid/GridNotifyEvent.h"

wxDEFINE_EVENT(VX_EVT_GRID_NOTIFY, CGridNotifyEvent);
