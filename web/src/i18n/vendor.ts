// The vendor's host and key prefix, written into texts that name them. The same file gives the
// native side its values when it is built, so both sides' messages match word for word.
import vendor from '../../../config/vendor.json';

export const VENDOR_HOST: string = vendor.host;
export const VENDOR_KEY_PREFIX: string = vendor.keyPrefix;
