// Hands one of the shell's download events to the updater window's page API (updater-api.js); the
// shell writes the event in for the placeholder.
window.__AGENT_UPDATER_EVENT__?.(__AGENT_UPDATE_EVENT__);
