// Runs the compiled drive.ts on a fixture: node run.mjs FIXTURE
import { readFileSync } from 'node:fs';
import { Kelo as Single } from 'kelo/single';
import { drive } from './out/drive.js';

const outcome = await drive(readFileSync(process.argv[2], 'utf8'));
if (!outcome.arrived || outcome.lastLegLeftM === null) {
  console.error('FAIL: the drive did not arrive', outcome);
  process.exit(1);
}
const single = await Single.load();
if (single.version() !== process.env.KELO_VERSION) {
  console.error(`FAIL: kelo/single is version ${single.version()}, not ${process.env.KELO_VERSION}`);
  process.exit(1);
}
console.log(`the installed package drove ${outcome.fixes} fixes to arrival; kelo/single ${single.version()}`);
