// The open gamepads (two at most), the console port each one drives, and the
// moves between ports.
#include <SDL3/SDL_guid.h>
#include <SDL3/SDL_joystick.h>

#include <algorithm>
#include <cstdio>

#include "input/sdl_input.h"

namespace input {

// Two records are kept per open pad, joined by instance id: an SDL handle in one of two slots, and
// a registry entry holding its model and port. Opening fills a slot before adding the entry, and
// closing empties the slot and drops the entry, while the saved assignments stay so that a
// returning model can get its port back. Port moves release held buttons first and then edit the
// registry, and applying routes is built entirely from such moves. The axis tracker keeps its own
// list and never touches the registry.
ControllerRegistry controllerRegistry;
std::array<SDL_Gamepad*, 2> gamepads{};
std::array<uint32_t, 2> gamepadIDs{};

namespace {

const char* portText(int32_t port) {
  if (port == 0) return "port 1";
  if (port == 1) return "port 2";
  return "unassigned";
}

// The pointer leads into the registry's vector, so it is good only until an entry is added or
// erased.
ConnectedController* findConnected(uint32_t instanceId) {
  for (ConnectedController& controller : controllerRegistry.connected) {
    if (controller.instanceId == instanceId) return &controller;
  }
  return nullptr;
}

// Meant for ports 0 and 1; with -1 it would report whether some pad is unassigned.
bool portHeld(int32_t port) {
  return std::any_of(controllerRegistry.connected.begin(), controllerRegistry.connected.end(),
                     [port](const ConnectedController& c) { return c.port == port; });
}

// The port for a gamepad that was not connected: its last assignment since
// start-up when that is "unassigned" or still free, else the first free port.
int32_t choosePort(const ControllerIdentity& identity) {
  const std::string& key = identity.key();
  for (const ControllerRegistry::SavedAssignment& saved : controllerRegistry.savedAssignments) {
    if (saved.key != key) continue;
    if (saved.port == -1) return -1;
    if ((saved.port == 0 || saved.port == 1) && !portHeld(saved.port)) return saved.port;
    // Keys are unique in the list, so searching on is pointless. With port 0 saved but held by
    // another pad, the loop ends here and port 1 is given if free.
    break;
  }
  if (!portHeld(0)) return 0;
  if (!portHeld(1)) return 1;
  return -1;
}

ControllerIdentity identityOf(SDL_Gamepad* handle) {
  ControllerIdentity identity;
  if (SDL_Joystick* joystick = SDL_GetGamepadJoystick(handle)) {
    const SDL_GUID guid = SDL_GetJoystickGUID(joystick);
    // An all-zero GUID names no model; treat it as absent so that such pads
    // fall back to their names instead of sharing one key.
    if (std::any_of(std::begin(guid.data), std::end(guid.data), [](Uint8 byte) { return byte != 0; })) {
      // 16 GUID bytes make 32 hex digits, plus the terminator.
      char text[33] = {};
      SDL_GUIDToString(guid, text, static_cast<int>(sizeof(text)));
      identity.guid = text;
    }
  }
  // SDL may return null here, which must not be assigned to a std::string.
  if (const char* name = SDL_GetGamepadName(handle)) identity.name = name;
  return identity;
}

}  // namespace

void ControllerRegistry::disconnect(uint32_t instanceId) {
  std::erase_if(connected, [instanceId](const ConnectedController& c) { return c.instanceId == instanceId; });
}

// Overwriting in place keeps one entry per key. Two pads of the same model share that entry, so
// the later call wins.
void ControllerRegistry::saveAssignment(const ControllerIdentity& identity, int32_t port) {
  const std::string& key = identity.key();
  for (SavedAssignment& saved : savedAssignments) {
    if (saved.key == key) {
      saved.port = port;
      return;
    }
  }
  savedAssignments.push_back({key, port});
}

// Unassigned pads are written too, with -1, so that choice is remembered as well.
void ControllerRegistry::writeControllerRoutes(InputBindings& bindings) const {
  for (const ConnectedController& controller : connected) {
    bindings.setControllerRoute(controller.identity.guid, controller.identity.name, controller.port);
  }
}

int32_t ControllerRegistry::portOf(uint32_t instanceId) const {
  for (const ConnectedController& controller : connected) {
    if (controller.instanceId == instanceId) return controller.port;
  }
  return -1;
}

void openGamepad(uint32_t instanceId) {
  // A repeated "added" report for a pad already open must not take the second
  // slot, which would lock a real second pad out.
  SDL_Gamepad* handle = nullptr;
  for (size_t slot = 0; slot < gamepads.size(); ++slot) {
    if (gamepads[slot] != nullptr && gamepadIDs[slot] == instanceId) handle = gamepads[slot];
  }
  if (handle == nullptr) {
    const auto freeSlot = std::find(gamepads.begin(), gamepads.end(), nullptr);
    if (freeSlot == gamepads.end()) return;  // a third pad is ignored
    handle = SDL_OpenGamepad(static_cast<SDL_JoystickID>(instanceId));
    // Nothing has been stored yet, so a failed open leaves the slot free for a later attempt.
    if (handle == nullptr) return;
    const auto slot = static_cast<size_t>(freeSlot - gamepads.begin());
    gamepads[slot] = handle;
    gamepadIDs[slot] = instanceId;
  }

  ControllerIdentity identity = identityOf(handle);
  // Copied now because identity is moved from below. "Unknown" is only printed; the stored name
  // stays empty.
  const std::string printedName = identity.name.empty() ? "Unknown" : identity.name;
  int32_t port = -1;
  if (ConnectedController* existing = findConnected(instanceId)) {
    // A repeated report refreshes the identity but keeps the current port.
    existing->identity = std::move(identity);
    port = existing->port;
  } else {
    // Must run before the move empties identity. The automatic pick is not recorded in
    // savedAssignments.
    port = choosePort(identity);
    controllerRegistry.connected.push_back({instanceId, std::move(identity), port});
  }
  std::printf("Gamepad connected to %s: %s\n", portText(port), printedName.c_str());
}

void closeGamepad(uint32_t instanceId) {
  for (size_t slot = 0; slot < gamepads.size(); ++slot) {
    if (gamepads[slot] == nullptr || gamepadIDs[slot] != instanceId) continue;
    // Looked up before disconnect erases the entry, since the message needs its port.
    const ConnectedController* controller = findConnected(instanceId);
    std::printf("Gamepad disconnected from %s\n", portText(controller != nullptr ? controller->port : -1));
    SDL_CloseGamepad(gamepads[slot]);
    gamepads[slot] = nullptr;
    gamepadIDs[slot] = 0;
    controllerRegistry.disconnect(instanceId);
    return;
  }
}

void closeAllGamepads() {
  for (size_t slot = 0; slot < gamepads.size(); ++slot) {
    if (gamepads[slot] == nullptr) continue;
    SDL_CloseGamepad(gamepads[slot]);
    const uint32_t id = gamepadIDs[slot];
    gamepads[slot] = nullptr;
    gamepadIDs[slot] = 0;
    controllerRegistry.disconnect(id);
  }
}

void setControllerAssignedPort(PortReleaser& releaser, uint32_t instanceId, int32_t port) {
  if (port < -1 || port > 1) return;
  ConnectedController* entry = findConnected(instanceId);
  if (entry == nullptr) return;

  const int32_t old = entry->port;
  // Holds the contested port number, not a pad; -1 means no other pad has it.
  int32_t holder = -1;
  if (port == 0 || port == 1) {
    for (const ConnectedController& other : controllerRegistry.connected) {
      if (other.instanceId != instanceId && other.port == port) holder = port;
    }
  }
  // Buttons held through either pad would otherwise stay pressed for good.
  if (old == 0 || old == 1) releaser.release(old);
  // The check against old avoids releasing one port twice. Moving a pad from 0 to an occupied 1
  // releases 0, then 1, before any registry entry changes.
  if ((holder == 0 || holder == 1) && holder != old) releaser.release(holder);

  if (port == 0 || port == 1) {
    for (ConnectedController& other : controllerRegistry.connected) {
      if (other.instanceId != instanceId && other.port == port) {
        // The displaced pad does not inherit the mover's old port. Saving -1 keeps it unassigned
        // when it reconnects, too.
        other.port = -1;
        controllerRegistry.saveAssignment(other.identity, -1);
      }
    }
  }
  entry->port = port;
  // Saved after the displaced pad's -1 on purpose: if both are the same model they share a key,
  // and the mover's port must be the one that remains.
  controllerRegistry.saveAssignment(entry->identity, port);
}

void applyControllerRoutes(PortReleaser& releaser, const InputBindings& bindings) {
  // Yields -2 for a model without a route. Neither pass acts on that value, so such a pad keeps
  // its port.
  auto routeOf = [&bindings](const ConnectedController& c) {
    return bindings.controllerRouteForIdentity(c.identity.guid, c.identity.name);
  };
  // Asks the live registry, because the ports in the copies go stale as pads move.
  auto currentPort = [](uint32_t id) {
    const ConnectedController* c = findConnected(id);
    return c != nullptr ? c->port : -1;
  };

  // Pass 1: make room. A pad routed to a port held by a pad routed elsewhere
  // is unassigned first, so that pass 2 can place every pad.
  const std::vector<ConnectedController> first = controllerRegistry.connected;
  for (const ConnectedController& g : first) {
    if (findConnected(g.instanceId) == nullptr) continue;
    const int32_t route = routeOf(g);
    const int32_t port = currentPort(g.instanceId);
    if (route == -1) {
      setControllerAssignedPort(releaser, g.instanceId, -1);
    } else if ((route == 0 || route == 1) && route != port) {
      // Taken anew for each pad so that it shows the moves made earlier in this pass.
      const std::vector<ConnectedController> fresh = controllerRegistry.connected;
      const auto holder = std::find_if(fresh.begin(), fresh.end(), [&](const ConnectedController& h) {
        return h.instanceId != g.instanceId && h.port == route;
      });
      if (holder == fresh.end()) {
        // Even with the target free, the pad gives up its old port, which another may need. Swap
        // example: A on 0 is routed to 1, B on 1 to 0. A is unassigned because B is routed
        // elsewhere, then B because 0 is now free; pass 2 places A on 1 and B on 0.
        setControllerAssignedPort(releaser, g.instanceId, -1);
      } else {
        const int32_t holderRoute = routeOf(*holder);
        // A holder with no route, or with the same route, keeps the port, and this pad stays where
        // it is.
        if (holderRoute != -2 && holderRoute != route) setControllerAssignedPort(releaser, g.instanceId, -1);
      }
    }
  }

  // Pass 2: assign every routed pad whose port is free.
  const std::vector<ConnectedController> second = controllerRegistry.connected;
  for (const ConnectedController& g : second) {
    if (findConnected(g.instanceId) == nullptr) continue;
    const int32_t route = routeOf(g);
    // The portHeld test stops the move from displacing a holder. If two unassigned pads are routed
    // to port 0, the one opened first gets it.
    if ((route == 0 || route == 1) && route != currentPort(g.instanceId) && !portHeld(route)) {
      setControllerAssignedPort(releaser, g.instanceId, route);
    }
  }
}

bool AxisInputTracker::setActive(uint32_t instanceId, SDL_GamepadAxis axis, ControllerAxisDirection direction,
                                 const ResolvedInput& resolved) {
  const auto button = static_cast<int32_t>(resolved.button);
  // GenesisButton::None is 12, so the range check rejects it along with hotkeys.
  if (resolved.kind != ResolvedInputKind::PlayerButton || button < 0 || button >= kPadButtonCount)
    return false;
  for (const ActiveAxisInput& entry : active) {
    // Player and button are compared too, so a direction that resolves differently while held gets
    // a second entry.
    if (entry.instanceId == instanceId && entry.axis == axis && entry.direction == direction &&
        entry.player == resolved.player && entry.button == button) {
      return false;
    }
  }
  // Storing the resolved player and button lets the release reach what was pressed, even if
  // bindings or ports have changed since.
  active.push_back({instanceId, axis, direction, resolved.player, button});
  return true;
}

std::vector<AxisInputTracker::ActiveAxisInput> AxisInputTracker::setInactive(
    uint32_t instanceId, SDL_GamepadAxis axis, ControllerAxisDirection direction) {
  std::vector<ActiveAxisInput> removed;
  // Player and button are ignored here, so one direction can return several entries; the result is
  // empty if it held nothing.
  std::erase_if(active, [&](const ActiveAxisInput& entry) {
    if (entry.instanceId != instanceId || entry.axis != axis || entry.direction != direction) return false;
    removed.push_back(entry);
    return true;
  });
  return removed;
}

// Unlike setInactive, this returns no entries, so the caller gets no releases to deliver from it.
void AxisInputTracker::removeInstance(uint32_t instanceId) {
  std::erase_if(active,
                [instanceId](const ActiveAxisInput& entry) { return entry.instanceId == instanceId; });
}

}  // namespace input
