// Compares our tonal-spot scheme with the Material colour utilities, the reference
// implementation, role by role and bit for bit, for several seeds in light and dark.
// Usage: node scheme_reference_test.mjs <scheme_dump binary> <node_modules folder>
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [dumpBinary, modules] = process.argv.slice(2);
const mcu = await import(pathToFileURL(
  path.join(modules, '@material/material-color-utilities/index.js')).href);
const { Hct, SchemeTonalSpot, MaterialDynamicColors, DynamicColor } = mcu;

// The product's seed first, then colours that take the solver through its harder paths:
// saturated primaries out of gamut, greys with no hue, the ends of the tone scale, a
// hue near the 20-degree seam of CAM16 and near 360.
const seeds = [0xFF1E3A5F, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF808080,
               0xFF000000, 0xFFFFFFFF, 0xFFB3261E, 0xFF6750A4, 0xFF00696E, 0xFFF4A7B9];

const hex = (argb) => '#' + (argb >>> 0).toString(16).padStart(8, '0');
const ours = JSON.parse(execFileSync(dumpBinary, seeds.map((s) => s.toString(16)),
                                     { encoding: 'utf8' }));

const roles = Object.values(MaterialDynamicColors).filter((v) => v instanceof DynamicColor);
let failures = 0;
let compared = 0;
for (const seed of seeds) {
  for (const dark of [false, true]) {
    const scheme = new SchemeTonalSpot(Hct.fromInt(seed), dark, 0.0);
    const mine = ours.find((e) => e.seed === seed && e.dark === dark);
    if (!mine) {
      console.error(`no output for seed ${hex(seed)} dark=${dark}`);
      failures++;
      continue;
    }
    const names = new Set(roles.map((r) => r.name));
    for (const extra of Object.keys(mine.roles).filter((n) => !names.has(n))) {
      console.error(`seed ${hex(seed)} dark=${dark}: role ${extra} is not a reference role`);
      failures++;
    }
    for (const role of roles) {
      const expected = role.getArgb(scheme) >>> 0;
      const actual = mine.roles[role.name];
      compared++;
      if (actual !== expected) {
        console.error(`seed ${hex(seed)} dark=${dark} ${role.name}: ours ${actual === undefined ? 'missing' : hex(actual)}, reference ${hex(expected)}`);
        failures++;
      }
    }
  }
}
if (failures > 0) {
  console.error(`${failures} mismatches`);
  process.exit(1);
}
console.log(`all ${compared} colour roles match the reference (${seeds.length} seeds, light and dark)`);
