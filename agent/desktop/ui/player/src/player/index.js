import { Tessaro, TessaroControl } from './tessaro.js';

// A plain script: the page reaches the player as globals.
Object.assign(window, { Tessaro, TessaroControl });
