// parseEvents with the computer's clock on Rome time. TZ is set before any test reads a date;
// Node applies a change of process.env.TZ at once.
import { describe, expect, it } from 'vitest';
import { edgeTimeCaseTests } from './test-fixtures/edge-time-cases.js';
import { exportCaseTests } from './test-fixtures/export-cases.js';
import { producerCaseTests } from './test-fixtures/producer-cases.js';
import { zoneCaseTests } from './test-fixtures/zone-cases.js';

process.env.TZ = 'Europe/Rome';

describe('parseEvents on Rome time', () => {
  it('runs with the process on Rome time', () => {
    expect(new Date(0).getTimezoneOffset()).toBe(-60);
    expect(new Date(Date.UTC(2025, 6, 1)).getTimezoneOffset()).toBe(-120);
  });

  zoneCaseTests();
  exportCaseTests();
  producerCaseTests();
  edgeTimeCaseTests();
});
