// A script patch as the configuration centre offers one: the app checks its signature, installs it and
// runs it at once and at every later start. Patches reach only what the engine gives them; this one
// writes a line to the app's log.
console.log('hello from the patch, version ' + (typeof patchVersion === 'undefined' ? 1 : patchVersion));
