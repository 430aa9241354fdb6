import { translated } from 'agent-ui-shared/language.js';

// The player's and the bridge's texts: English texts and their Korean ones.
/** @type {Record<string, string>} */
const KOREAN = {
  Closed: '닫힘',
  Opening: '여는 중',
  Buffering: '버퍼링',
  Playing: '재생 중',
  Paused: '일시정지',
  Play: '재생',
  Pause: '일시정지',
  Seek: '재생 위치',
  Mute: '음소거',
  Unmute: '음소거 해제',
  Volume: '볼륨',
  'Picture in picture': '화면 속 화면',
  'Exit picture in picture': '화면 속 화면 끝내기',
  Fullscreen: '전체 화면',
  'Exit fullscreen': '전체 화면 끝내기',
  'A-B repeat': '구간 반복',
  Bookmark: '북마크',
  'Add bookmark': '북마크 추가',
  Untitled: '제목 없음',
  'Edit title': '제목 편집',
  Delete: '삭제',
  'Playback rate {rate}': '재생 속도 {rate}배',
  'Skip back': '뒤로 건너뛰기',
  'Skip forward': '앞으로 건너뛰기',
  'Skip seconds': '건너뛸 초',
  Close: '닫기',
  'Media loading aborted': '미디어를 불러오다 중단되었습니다',
  'Network error occurred': '네트워크 오류가 발생했습니다',
  'Decoding failed': '디코딩에 실패했습니다',
  'Media format not supported': '지원하지 않는 미디어 형식입니다',
  'Failed to load video': '동영상을 불러오지 못했습니다',
};

// `english` in the page's language.
/**
 * @param {string} english
 * @param {Record<string, string | number>} [values]
 */
export const word = (english, values) => translated(KOREAN, english, values);
