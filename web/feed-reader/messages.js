// The messages between a page and its calendar-reading worker: a request carries one feed's
// text and window, the answer carries the events or why they could not be read. Errors cross as
// plain records, so the page shows or logs the same text as for a reading in-process.

/** The worker's answer to one request `{ id, text, from, to }`, reading with `read`. */
export function answerReadRequest(request, read) {
  const id = request?.id;
  try {
    return { id, events: read(request.text, request.from, request.to) };
  } catch (error) {
    return { id, error: errorRecord(error) };
  }
}

/** The worker's side: answers every request that reaches `scope` (the worker's global). */
export function serveReadRequests(scope, read) {
  scope.addEventListener('message', (event) => {
    const answer = answerReadRequest(event.data, read);
    try {
      scope.postMessage(answer);
    } catch (error) {
      // Events that do not clone still answer their request, as a failure.
      scope.postMessage(answerReadRequest(event.data, () => { throw error; }));
    }
  });
}

function errorRecord(error) {
  if (error instanceof Error) return { name: error.name, message: error.message };
  // A thrown value that is no Error goes over as it is when it can, otherwise as its text.
  try {
    return { value: structuredClone(error) };
  } catch {
    return { value: String(error) };
  }
}

/** The thrown value an answer's error record stands for. */
export function errorOfAnswer(answer) {
  const record = answer.error;
  if (record !== null && typeof record === 'object' && 'value' in record) return record.value;
  const error = new Error(record?.message ?? '');
  error.name = record?.name ?? 'Error';
  return error;
}
