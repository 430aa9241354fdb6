// Tells the page API (page-api.js) that the user asked to close the window.
document.dispatchEvent(new CustomEvent('agent-shell:close-requested'));
